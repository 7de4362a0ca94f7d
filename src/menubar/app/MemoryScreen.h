// The memory screen's adapter for QML: owns the screen's relief model (one
// per visit of the screen), publishes what the screen shows, and turns its
// buttons into model calls.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <memory>

#include "menubar/model/HelperDefaults.h"
#include "menubar/model/Localization.h"
#include "menubar/model/MemoryPresentation.h"
#include "menubar/model/MemoryRelief.h"
#include "menubar/model/StatusModel.h"
#include "menubar/model/SystemServices.h"
#include "platform/runtime/Clock.h"

namespace corvane::menubar {

// What the screen borrows from its creator. The references are not owned, so the objects behind
// them must outlive the screen.
struct MemoryScreenServices {
  HelperMenuBarStatusModel& status;
  const Localizer& texts;
  HelperDefaults& groupSuite;  // launch destination of the smart scan
  MainApplication& mainApp;
  UrlOpener& urls;
  // Read at each update and when the smart scan is opened, so the link carries the time of the
  // press.
  const platform::Clock& clock;
  MemoryReliefServices relief;
};

// Holds one finished presentation that the getters only read, so the properties seen between two
// updates belong to the same snapshot. They share the single signal changed(), which makes the
// views read all of them again.
class MemoryScreen final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString pressureTitle READ pressureTitle NOTIFY changed)
  Q_PROPERTY(QString pressureText READ pressureText NOTIFY changed)
  Q_PROPERTY(QString pressureColor READ pressureColor NOTIFY changed)
  Q_PROPERTY(bool showSwap READ showSwap NOTIFY changed)
  Q_PROPERTY(QString swapTitle READ swapTitle NOTIFY changed)
  Q_PROPERTY(QString swapText READ swapText NOTIFY changed)
  Q_PROPERTY(QString heavyCaption READ heavyCaption NOTIFY changed)
  Q_PROPERTY(int section READ section NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString quitText READ quitText NOTIFY changed)
  Q_PROPERTY(bool hasFreed READ hasFreed NOTIFY changed)
  Q_PROPERTY(QString freedText READ freedText NOTIFY changed)
  Q_PROPERTY(bool showDiskBanner READ showDiskBanner NOTIFY changed)
  Q_PROPERTY(QString diskLowText READ diskLowText NOTIFY changed)
  Q_PROPERTY(QString diskAction READ diskAction NOTIFY changed)
  Q_PROPERTY(QString quitNote READ quitNote NOTIFY changed)

 public:
  // section() casts the presentation's own section straight to int, so these numbers must stay in
  // step with that type's values.
  enum Section { Loading = 0, List = 1, Empty = 2 };
  Q_ENUM(Section)

  // Makes the screen's model and starts its first collection.
  explicit MemoryScreen(MemoryScreenServices services, QObject* parent = nullptr);
  ~MemoryScreen() override;

  // The status snapshot changed.
  void update();
  // The constructor makes the model and nothing replaces it, so this needs no null check.
  HelperMemoryReliefModel& model() { return *model_; }
  const MemoryPresentation& presentation() const { return presentation_; }

  QString pressureTitle() const { return q(presentation_.pressureTitle); }
  QString pressureText() const { return q(presentation_.pressureText); }
  QString pressureColor() const { return q(presentation_.pressureColor); }
  bool showSwap() const { return presentation_.showSwap; }
  QString swapTitle() const { return q(presentation_.swapTitle); }
  QString swapText() const { return q(presentation_.swapText); }
  QString heavyCaption() const { return q(presentation_.heavyCaption); }
  int section() const { return static_cast<int>(presentation_.section); }
  QVariantList rows() const;
  QString emptyText() const { return q(presentation_.emptyText); }
  QString quitText() const { return q(presentation_.quitText); }
  // Tells "nothing to report" apart from a text: without a value freedText() returns an empty
  // string.
  bool hasFreed() const { return presentation_.freedText.has_value(); }
  QString freedText() const { return q(presentation_.freedText.value_or("")); }
  bool showDiskBanner() const { return presentation_.showDiskBanner; }
  QString diskLowText() const { return q(presentation_.diskLowText); }
  QString diskAction() const { return q(presentation_.diskAction); }
  QString quitNote() const { return q(presentation_.quitNote); }

  // The Quit button of the row with that process id.
  Q_INVOKABLE void quit(int pid);
  // The low-disk banner's button.
  Q_INVOKABLE void openSmartScan();

 Q_SIGNALS:
  // Sent at the end of each update(), whether or not a value differs.
  void changed();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }

  // Declared before model_, which is built from services_.relief; members are destroyed in
  // reverse, so the model goes first.
  MemoryScreenServices services_;
  // Its change callback captures this screen, so the model must not outlive it; sole ownership
  // here sees to that.
  std::unique_ptr<HelperMemoryReliefModel> model_;
  // Replaced as a whole by update(), so references obtained through presentation() see new content
  // afterwards.
  MemoryPresentation presentation_;
};

}  // namespace corvane::menubar

// A code-signing layer whose every answer is scripted, for tests of the peer
// check and of rules that read signatures. It also records what it was asked.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/codesign/CodeSigning.h"

namespace corvane::testing {

class FakeCodeSigning final : public platform::CodeSigning {
 public:
  // The answers about one program.
  struct CodeScript {
    bool present = true;        // selfCode / guestCode / staticCodeForPath give a code
    bool valid = true;          // checkValidity (with kAnchorRequirement) / checkStaticValidity
    bool hasStaticCode = true;  // staticCode of the code object
    // Any JSON at all, so tests can hand over entries of the wrong type.
    nlohmann::json information = nlohmann::json::object();
  };
  struct Script {
    CodeScript self{true, true, true, {{"identifier", "com.halvorsent.CorvaneHelper"}, {"teamid", "TEAMID0001"}}};
    CodeScript guest{true, true, true, {{"identifier", "com.corvane.zav"}, {"teamid", "TEAMID0001"}}};
    // staticCodeForPath answers; a path not listed has no static code.
    std::map<std::string, CodeScript> paths;
  };

  FakeCodeSigning() : FakeCodeSigning(Script()) {}
  explicit FakeCodeSigning(Script script) : script_(std::move(script)) {}

  void setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  // Each call in order, e.g. "selfCode", "guestCode 42", "checkValidity guest anchor apple generic",
  // "staticCode guest", "signingInformation guest".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  platform::CodeRef selfCode() override { return code("self", "selfCode"); }
  platform::CodeRef guestCode(const platform::PeerToken& peer) override {
    return code("guest", "guestCode " + std::to_string(peer.pid));
  }
  bool checkValidity(const platform::CodeObject& code, std::string_view requirement) override {
    const std::string& role = roleOf(code);
    std::lock_guard lock(mutex_);
    calls_.push_back("checkValidity " + role + " " + std::string(requirement));
    return requirement == platform::kAnchorRequirement && scriptFor(role).valid;
  }
  platform::StaticCodeRef staticCode(const platform::CodeObject& code) override {
    const std::string& role = roleOf(code);
    std::lock_guard lock(mutex_);
    calls_.push_back("staticCode " + role);
    if (!scriptFor(role).hasStaticCode) return nullptr;
    return std::make_shared<const FakeStatic>(role);
  }
  platform::StaticCodeRef staticCodeForPath(const std::string& path) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("staticCodeForPath " + path);
    const auto it = script_.paths.find(path);
    if (it == script_.paths.end() || !it->second.present) return nullptr;
    return std::make_shared<const FakeStatic>(path);
  }
  bool checkStaticValidity(const platform::StaticCode& code) override {
    const std::string& role = roleOf(code);
    std::lock_guard lock(mutex_);
    calls_.push_back("checkStaticValidity " + role);
    return scriptFor(role).valid;
  }
  nlohmann::json signingInformation(const platform::StaticCode& code) override {
    const std::string& role = roleOf(code);
    std::lock_guard lock(mutex_);
    calls_.push_back("signingInformation " + role);
    return scriptFor(role).information;
  }

 private:
  struct FakeCode final : platform::CodeObject {
    explicit FakeCode(std::string r) : role(std::move(r)) {}
    std::string role;
  };
  struct FakeStatic final : platform::StaticCode {
    explicit FakeStatic(std::string r) : role(std::move(r)) {}
    std::string role;
  };

  static const std::string& roleOf(const platform::CodeObject& code) {
    static const std::string foreign = "foreign";
    const auto* fake = dynamic_cast<const FakeCode*>(&code);
    return fake != nullptr ? fake->role : foreign;
  }
  static const std::string& roleOf(const platform::StaticCode& code) {
    static const std::string foreign = "foreign";
    const auto* fake = dynamic_cast<const FakeStatic*>(&code);
    return fake != nullptr ? fake->role : foreign;
  }

  // "self", "guest" or a path; anything else is an unsigned program.
  const CodeScript& scriptFor(const std::string& role) const {
    static const CodeScript unknown{false, false, false, nlohmann::json::object()};
    if (role == "self") return script_.self;
    if (role == "guest") return script_.guest;
    const auto it = script_.paths.find(role);
    return it != script_.paths.end() ? it->second : unknown;
  }

  platform::CodeRef code(const std::string& role, std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (!scriptFor(role).present) return nullptr;
    return std::make_shared<const FakeCode>(role);
  }

  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
};

}  // namespace corvane::testing

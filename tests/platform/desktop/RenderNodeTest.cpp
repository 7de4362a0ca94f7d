#include "platform/desktop/RenderNode.h"

#include <gtest/gtest.h>

#include "support/DeletionFixtures.h"

namespace corvane::platform {
namespace {

using testing::ScratchDir;

TEST(RenderNode, OnlyARenderNodeThatOpensCounts) {
  ScratchDir scratch;
  EXPECT_FALSE(renderNodeOpens(scratch / "missing"));

  const std::string dri = scratch / "dri";
  testing::writeFile(dri + "/card0");  // a display node, not for rendering
  testing::fs::create_directories(dri + "/renderD129");  // opens, but not for writing
  EXPECT_FALSE(renderNodeOpens(dri));

  testing::writeFile(dri + "/renderD128");
  EXPECT_TRUE(renderNodeOpens(dri));
}

}  // namespace
}  // namespace corvane::platform

// A failed assertion names its source from the repository's root, whichever folder the program
// was built in: the build machine's paths stay out of the logs and the executable.

#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "game/stage/ZelvanStageCamera.h"
#include "game/track/ZelvanLevel.h"

namespace {

TEST(AssertionPathsDeathTest, AFailedAssertionNamesItsSourceFromTheRoot) {
    testsupport::logToStderr();
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* logged;
    };
    const Case cases[] = {
        {"stage", [] { Zelvan::StageCamera::create(nullptr); },
         "File: source/game/stage/ZelvanStageCamera\\.cpp@[0-9]+: world"},
        {"track", [] { Zelvan::Level::load(nullptr, nullptr, nullptr, "level"); },
         "File: source/game/track/ZelvanLevel\\.cpp@[0-9]+: world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.fail(), c.logged);
    }
}

}  // namespace

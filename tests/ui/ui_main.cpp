// The dialog tests run real Qt widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "test_files.h"
#include "ui/framework/cwinapp.h"
#include "ui/resources.h"

int main(int argc, char** argv) {
    // The settings the dialogs keep go to a folder of this run; the cases
    // that look at them give each its own.
    zirpel::test::TempDir settings;
    ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    afx::register_dialog_font();
    zirpel::ui::register_resources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// What `cmake --install` puts on a desktop: the desktop entry, the
// AppStream metainfo and the icon theme's sizes, installed into a private
// prefix and checked as a desktop reads them, with the freedesktop
// validators where they are installed.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "test_files.h"
#include "ui/framework/cwnd.h"
#include "ui/resource.h"
#include "zirpel_version.h"

namespace zirpel::test {
namespace {

namespace fs = std::filesystem;

const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The [Desktop Entry] group's keys.
std::map<std::string, std::string> desktop_keys(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (group == "[Desktop Entry]" && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

class InstalledFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        install_ = run_process(ZIRPEL_CMAKE,
                               {"--install", ZIRPEL_BUILD_DIR, "--prefix", dir_->path().string()});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_.exit_code, 0) << install_.out << install_.err; }
    static fs::path share() { return dir_->path() / "share"; }

    static TempDir* dir_;
    static ProcessResult install_;
};
TempDir* InstalledFiles::dir_ = nullptr;
ProcessResult InstalledFiles::install_;

TEST_F(InstalledFiles, TheDesktopEntryOpensSidFilesWithThePlayer) {
    const fs::path entry = share() / "applications" / "zirpel.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    const auto keys = desktop_keys(entry);
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Zirpel");
    EXPECT_EQ(keys.at("Exec"), "zirpel %f");
    EXPECT_EQ(keys.at("MimeType"), "audio/prs.sid;");
    EXPECT_EQ(keys.at("Icon"), "zirpel");
    EXPECT_EQ(keys.at("Terminal"), "false");
    EXPECT_TRUE(fs::is_regular_file(dir_->path() / "bin" / "zirpel"));

    if (!installed("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const ProcessResult r =
        run_process("/bin/sh", {"-c", "desktop-file-validate \"$0\"", entry.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");  // not even a hint
}

TEST_F(InstalledFiles, TheMetainfoNamesTheEntryAndTheType) {
    const fs::path metainfo = share() / "metainfo" / "org.zirpel.zirpel.metainfo.xml";
    ASSERT_TRUE(fs::is_regular_file(metainfo));
    const std::string xml = text_of(metainfo);
    EXPECT_NE(xml.find("<id>org.zirpel.zirpel</id>"), std::string::npos);
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">zirpel.desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(xml.find("<mediatype>audio/prs.sid</mediatype>"), std::string::npos);
    EXPECT_NE(xml.find("<binary>zirpel</binary>"), std::string::npos);
    // The release is the project's version.
    EXPECT_NE(xml.find(std::string("<release version=\"") + ZIRPEL_VERSION_STRING + "\""),
              std::string::npos)
        << xml;

    if (!installed("appstreamcli")) GTEST_SKIP() << "appstreamcli is not installed";
    const ProcessResult r = run_process(
        "/bin/sh", {"-c", "appstreamcli validate --no-net --pedantic \"$0\"", metainfo.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("P:"), std::string::npos) << r.out;  // no pedantic remark either
    EXPECT_EQ(r.out.find("W:"), std::string::npos) << r.out;
}

// zirpel-cli's manual page, its header giving the project's version.
TEST_F(InstalledFiles, TheManualPageCarriesTheProjectsVersion) {
    const fs::path page = share() / "man" / "man1" / "zirpel-cli.1";
    ASSERT_TRUE(fs::is_regular_file(page));
    const std::string text = text_of(page);
    EXPECT_EQ(text.substr(0, text.find('\n')), std::string(".TH ZIRPEL-CLI 1 \"2026\" \"Zirpel ") +
                                                   ZIRPEL_VERSION_STRING + "\" \"User Commands\"");
}

// Every size of the theme's icon is the window icon's picture: the 32-pixel
// one pixel for pixel, the multiples of it as blocks of its pixels, the
// others filtered from it with the same share of opaque pixels.
TEST_F(InstalledFiles, TheThemeIconsAreTheWindowIconsPicture) {
    const QImage window_icon = afx::load_icon(IDR_MAINFRAME)
                                   .pixmap(32, 32)
                                   .toImage()
                                   .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(window_icon.size(), QSize(32, 32));
    auto opaque_share = [](const QImage& image) {
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 127;
        }
        return static_cast<double>(opaque) / (image.width() * image.height());
    };
    for (const int size : kIconSizes) {
        SCOPED_TRACE(testing::Message() << size << " pixels");
        const std::string n = std::to_string(size);
        const fs::path file = share() / "icons" / "hicolor" / (n + "x" + n) / "apps" / "zirpel.png";
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const QImage icon =
            QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(size, size));
        if (size % 32 == 0) {
            const int k = size / 32;
            int differing = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    differing += icon.pixel(x, y) != window_icon.pixel(x / k, y / k);
            }
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_NEAR(opaque_share(icon), opaque_share(window_icon), 0.1);
        }
    }
}

// make uninstall (scripts/uninstall.sh) takes away what make install put
// under a prefix, and the folders that leaves empty; the user's own files
// there stay.
TEST(InstallPrefix, UninstallRemovesWhatInstallPut) {
    TempDir prefix;
    const fs::path own = prefix.path() / "share" / "applications" / "mine.desktop";
    fs::create_directories(own.parent_path());
    prefix.write("share/applications/mine.desktop", {'x'});
    const ProcessResult install = run_process(
        ZIRPEL_CMAKE, {"--install", ZIRPEL_BUILD_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(install.exit_code, 0) << install.err;
    for (const char* file :
         {"bin/zirpel", "bin/zirpel-cli", "share/applications/zirpel.desktop",
          "share/metainfo/org.zirpel.zirpel.metainfo.xml",
          "share/icons/hicolor/scalable/apps/zirpel.svg",
          "share/icons/hicolor/48x48/apps/zirpel.png", "share/man/man1/zirpel-cli.1"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix.path() / file)) << file;
    }
    const ProcessResult uninstall =
        run_process(ZIRPEL_SOURCE_DIR "/scripts/uninstall.sh",
                    {ZIRPEL_BUILD_DIR, prefix.path().string()}, {"CMAKE=" ZIRPEL_CMAKE});
    ASSERT_EQ(uninstall.exit_code, 0) << uninstall.err;
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(prefix.path()))
        left.push_back(fs::relative(e.path(), prefix.path()).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"share", "share/applications",
                                              "share/applications/mine.desktop"}));
}

// The packages scripts/install-deps.sh installs are each named once.
TEST(InstallDeps, EachPackageIsListedOnce) {
    const ProcessResult r = run_process(ZIRPEL_SOURCE_DIR "/scripts/install-deps.sh", {"--list"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, int> count;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) ++count[line];
    EXPECT_GT(count.size(), 10u);
    for (const auto& [name, n] : count) EXPECT_EQ(n, 1) << name;
}

// The scalable icon beside them is the same design: drawn by Qt's SVG
// reader at 32 pixels it is the window icon pixel for pixel, at 64 and 256
// blocks of its pixels.
TEST_F(InstalledFiles, TheScalableIconIsTheWindowIconsDesign) {
    const fs::path file = share() / "icons" / "hicolor" / "scalable" / "apps" / "zirpel.svg";
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("svg"))
        << "Qt's SVG image plugin is missing (Debian's libqt6svg6)";
    const QImage window_icon = afx::load_icon(IDR_MAINFRAME)
                                   .pixmap(32, 32)
                                   .toImage()
                                   .convertToFormat(QImage::Format_ARGB32);
    for (const int size : {32, 64, 256}) {
        SCOPED_TRACE(testing::Message() << size << " pixels");
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setScaledSize(QSize(size, size));
        const QImage icon = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(size, size)) << reader.errorString().toStdString();
        const int k = size / 32;
        int differing = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb want = window_icon.pixel(x / k, y / k), got = icon.pixel(x, y);
                // A transparent pixel is transparent whatever its colour.
                differing += qAlpha(want) == 0 ? qAlpha(got) != 0 : got != want;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
}  // namespace zirpel::test

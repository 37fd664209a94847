// Real files on disk for tests: a private temporary folder per test, and
// where the shared tunes are.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zirpel::test {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zirpel-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string p = file(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ../shared/tunes from the project's root; empty when absent.
inline std::filesystem::path shared_tunes_dir() {
    const char* env = std::getenv("ZIRPEL_SHARED_DIR");
    std::filesystem::path dir = env ? std::filesystem::path(env) / "tunes" : "../shared/tunes";
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

inline std::vector<std::filesystem::path> shared_tunes() {
    std::vector<std::filesystem::path> tunes;
    const auto dir = shared_tunes_dir();
    if (dir.empty()) return tunes;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".sid") tunes.push_back(e.path());
    }
    std::sort(tunes.begin(), tunes.end());
    return tunes;
}

#define ZIRPEL_SKIP_WITHOUT_SHARED_TUNES()      \
    if (::zirpel::test::shared_tunes().empty()) \
    GTEST_SKIP() << "../shared/tunes is absent: the tests on real tunes are skipped"

}  // namespace zirpel::test

// A tune of our own with three subsongs of half a second each, as a
// collection holds it: C64Music/GAMES/three.sid with the song-length
// database in C64Music/DOCUMENTS above it, where the front ends look for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/psid_fixture.h"
#include "length/md5.h"
#include "test_files.h"

namespace zirpel::test {

// Writes the collection into dir; returns the tune's path. Its subsongs
// start from the first; play is an RTS.
inline std::string three_short_subsongs(TempDir& dir) {
    PsidBuilder b;
    b.start = 1;
    b.play = 0x1005;
    const std::vector<std::uint8_t> bytes = b.bytes();
    std::filesystem::create_directories(dir.file("C64Music/DOCUMENTS"));
    std::filesystem::create_directories(dir.file("C64Music/GAMES"));
    const std::string tune = dir.write("C64Music/GAMES/three.sid", bytes);
    const std::string db = "[Database]\n; /GAMES/three.sid\n" +
                           md5_hex(md5(bytes.data(), bytes.size())) + "=0:00.5 0:00.5 0:00.5\n";
    dir.write("C64Music/DOCUMENTS/Songlengths.md5",
              std::vector<std::uint8_t>(db.begin(), db.end()));
    return tune;
}

}  // namespace zirpel::test

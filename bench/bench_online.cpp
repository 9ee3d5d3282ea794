// Saving and loading the profile with every chunk filled, beside the raw cost of writing the same
// number of bytes with fsync. The files go to a folder on the real disk (fsync on a tmpfs costs
// nothing): $ZELVAN_BENCH_DIR, else the working directory. A save that fails, a load that hands
// the chunk nothing, or a raw write that falls short stops its row with an error.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/FileBuffer.h"
#include "engine/online/ProfileChunk.h"
#include "engine/online/ProfileStore.h"

namespace {

std::string benchFolder() {
    const char* env = std::getenv("ZELVAN_BENCH_DIR");
    std::string dir = std::string(env && *env ? env : ".") + "/bench-online-files";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The player's own profile as the game fills it: a nested chunk map of keys, a few kilobytes.
struct FilledChunk : IProfileChunk {
    FilledChunk() {
        ProfileChunkMap keys;
        for (int i = 0; i < 120; ++i) {
            std::string name = "key_" + std::to_string(i);
            std::string value(16 + (i % 7) * 8, (char)('a' + i % 26));
            keys.get(name).write(value.data(), value.size());
        }
        ProfileChunkMap::write(state, keys);
    }
    void onSave(const std::string&, FileBuffer& buffer) override { buffer.write(state.data(), state.size()); }
    void onLoad(const std::string&, FileBuffer& buffer) override {
        benchmark::DoNotOptimize(buffer.size());
        loadedBytes = buffer.size();
    }
    FileBuffer state;
    uint64_t loadedBytes = 0;  // of the last load
};

struct Profile {
    Profile() : path(benchFolder() + "/player.profile") {
        store.setFile(path, "zeLVAN", "31415926");
        store.setAccessMark("1");
        store.registerChunk("playerdata", &own, false);
        // A chunk of a later version, carried along unchanged.
        std::string later(1500, 'g');
        store.chunkData().get("gamma").write(later.data(), later.size());
        saved = store.saveProfile();
    }
    uint64_t fileSize() const {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
    }
    std::string path;
    FilledChunk own;
    ProfileStore store;
    bool saved = false;
};

// A store of its own reads the file and hands its owner the chunk the save wrote (the profile's
// own store would hand over what it holds in memory when the file did not read).
bool readsBack(const Profile& p) {
    FilledChunk owner;
    owner.loadedBytes = 0;
    ProfileStore store;
    store.setFile(p.path, "zeLVAN", "31415926");
    store.registerChunk("playerdata", &owner, false);
    store.loadProfile();
    return owner.loadedBytes == p.own.state.size();
}

void ProfileSave(benchmark::State& state) {
    Profile p;
    if (!p.saved) {
        state.SkipWithError(("the profile could not be saved in " + p.path).c_str());
        return;
    }
    for (auto _ : state) {
        if (!p.store.saveProfile()) {
            state.SkipWithError("a save failed");
            break;
        }
    }
    state.counters["file_bytes"] = (double)p.fileSize();
}
BENCHMARK(ProfileSave)->Unit(benchmark::kMillisecond);

void ProfileLoad(benchmark::State& state) {
    Profile p;
    if (!p.saved) {
        state.SkipWithError(("the profile could not be saved in " + p.path).c_str());
        return;
    }
    if (!readsBack(p)) {
        state.SkipWithError(("the saved profile does not read back from " + p.path).c_str());
        return;
    }
    for (auto _ : state)
        p.store.loadProfile();
    state.counters["file_bytes"] = (double)p.fileSize();
}
BENCHMARK(ProfileLoad)->Unit(benchmark::kMillisecond);

// The floor under a save: the same number of bytes written in place and flushed with fsync.
void RawWriteWithFsync(benchmark::State& state) {
    Profile p;
    const uint64_t size = p.fileSize();
    if (!p.saved || size == 0) {
        state.SkipWithError(("the profile could not be saved in " + p.path).c_str());
        return;
    }
    std::string bytes(size, 'r');
    const std::string path = benchFolder() + "/raw.bin";
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size() && fsync(fd) == 0;
        if (fd >= 0)
            close(fd);
        if (!written) {
            state.SkipWithError(("the raw write to " + path + " failed").c_str());
            break;
        }
    }
    state.counters["file_bytes"] = (double)size;
}
BENCHMARK(RawWriteWithFsync)->Unit(benchmark::kMillisecond);

}  // namespace

// Data formats: the sealed container against the raw cipher, configuration loading and lookups.
// Compare "bytes_per_second" of BM_Seal / BM_Unseal with BM_RawBlowfishCbc* on the same 1 MiB.
// Each row stops with an error when its work failed: a container not made or not opened, a key
// the cipher refused, a configuration that did not load.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <mbedtls/blowfish.h>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "engine/FileBuffer.h"

namespace {

const size_t kMiB = 1024 * 1024;

// Built once, on the first call, by the static initializer and never freed, so every row reads the
// same bytes and filling them never falls inside a timed loop. Each byte is the low eight bits of
// i * 131 + (i >> 9): i = 1 gives 131, and i = 512 gives 67073, whose low byte is 1.
const FileBuffer& plainMiB() {
    static FileBuffer* buffer = [] {
        std::vector<uint8_t> bytes(kMiB);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (uint8_t)(i * 131 + (i >> 9));
        return new FileBuffer(bytes.data(), bytes.size());
    }();
    return *buffer;
}

// Every iteration seals the whole MiB afresh under the passphrase "benchmark". A result shorter
// than the plaintext counts as a failed seal, and the break leaves the loop at once after the
// error.
void BM_Seal(benchmark::State& state) {
    const FileBuffer& plain = plainMiB();
    for (auto _ : state) {
        auto sealed = SealedFile::seal(plain, "benchmark");
        if (!sealed || sealed->size() < kMiB) {
            state.SkipWithError("no container made");
            break;
        }
        benchmark::DoNotOptimize(sealed->data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}
BENCHMARK(BM_Seal)->Unit(benchmark::kMillisecond);

void BM_Unseal(benchmark::State& state) {
    // Sealed once, outside the loop, so only the opening is timed.
    auto sealed = SealedFile::seal(plainMiB(), "benchmark");
    if (!sealed) {
        state.SkipWithError("no container made");
        return;
    }
    std::unique_ptr<FileBuffer> plain;
    for (auto _ : state) {
        plain = SealedFile::unseal(*sealed, "benchmark");
        if (!plain) {
            state.SkipWithError("the container did not open");
            break;
        }
        benchmark::DoNotOptimize(plain->data());
    }
    // Only the last plaintext is compared, byte for byte, with the source. So a container that
    // opens without error but to other bytes still fails the row.
    if (plain && (plain->size() != kMiB || std::memcmp(plain->data(), plainMiB().data(), kMiB) != 0))
        state.SkipWithError("the container opened to other bytes");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}
BENCHMARK(BM_Unseal)->Unit(benchmark::kMillisecond);

// The cipher alone, one call over the whole buffer, into a preallocated output.
void rawBlowfish(benchmark::State& state, int mode) {
    const FileBuffer& plain = plainMiB();
    std::vector<uint8_t> out(kMiB);
    // The 64 passed below is the key length in bits, so these eight bytes form the whole key.
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    mbedtls_blowfish_context ctx;
    mbedtls_blowfish_init(&ctx);
    if (mbedtls_blowfish_setkey(&ctx, key, 64) != 0) {
        mbedtls_blowfish_free(&ctx);
        state.SkipWithError("the cipher refused the key");
        return;
    }
    for (auto _ : state) {
        // Reset on every pass because the CBC call writes the last cipher block back into iv.
        // Without the reset, each pass would chain from the previous one.
        uint8_t iv[8] = {9, 10, 11, 12, 13, 14, 15, 16};
        // kMiB is a multiple of the eight-byte block, as CBC without padding needs. The decrypt
        // row deciphers the plaintext itself, and its output is never checked.
        if (mbedtls_blowfish_crypt_cbc(&ctx, mode, kMiB, iv, plain.data(), out.data()) != 0) {
            state.SkipWithError("the cipher refused the data");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Freed on both exits: here, and at the refused key above.
    mbedtls_blowfish_free(&ctx);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kMiB);
}

void BM_RawBlowfishCbcEncrypt(benchmark::State& state) { rawBlowfish(state, MBEDTLS_BLOWFISH_ENCRYPT); }
BENCHMARK(BM_RawBlowfishCbcEncrypt)->Unit(benchmark::kMillisecond);

void BM_RawBlowfishCbcDecrypt(benchmark::State& state) { rawBlowfish(state, MBEDTLS_BLOWFISH_DECRYPT); }
BENCHMARK(BM_RawBlowfishCbcDecrypt)->Unit(benchmark::kMillisecond);

// A configuration of 5,000 keys in 50 sections, mixing the value kinds; "section<s>.key<5n>" holds
// 5n / 4.
std::string configText(std::vector<std::string>* keys) {
    // Key k of every section takes its value kind from k % 5, and case 0 holds k * 0.25. So key95
    // holds 23.75 and key5 holds 1.25, the two values the rows below check. When keys is given, it
    // receives all 5,000 "section.key" names in file order.
    std::string text;
    for (int s = 0; s < 50; ++s) {
        std::string section = "section" + std::to_string(s);
        text += "[" + section + "]\n";
        for (int k = 0; k < 100; ++k) {
            std::string key = "key" + std::to_string(k);
            switch (k % 5) {
            case 0: text += key + " = " + std::to_string(k * 0.25) + "\n"; break;
            case 1: text += key + " = \"text value " + std::to_string(k) + "\" // note\n"; break;
            case 2: text += key + " = true\n"; break;
            case 3: text += key + " = { 1 2 3 }\n"; break;
            default: text += key + " = word" + std::to_string(k) + "\n"; break;
            }
            if (keys)
                keys->push_back(section + "." + key);
        }
    }
    return text;
}

// Member order matters: bundle and docs exist before stores takes their paths. The file is written
// in the constructor body, once stores is set up.
struct ConfigFixture {
    testsupport::TempDir bundle, docs;
    testsupport::ScopedStores stores{bundle.path(), docs.path()};
    std::vector<std::string> keys;
    ConfigFixture() { testsupport::writeFile(bundle.file("data/configs/big.txt"), configText(&keys)); }
};

void BM_LoadConfig5000Keys(benchmark::State& state) {
    ConfigFixture fixture;
    float last = 0;
    for (auto _ : state) {
        // A fresh store each iteration, so every load parses into an empty store, and the store's
        // teardown is timed as well.
        ConfigStore store;
        store.loadFile("configs/big.txt", "");
        last = store.getFloat("section49.key95", 0);
        benchmark::DoNotOptimize(last);
    }
    // This checks the last key of the last section: 95 * 0.25 = 23.75.
    if (last != 23.75f)
        state.SkipWithError("the configuration did not load");
    state.SetItemsProcessed((int64_t)state.iterations() * 5000);
}
BENCHMARK(BM_LoadConfig5000Keys)->Unit(benchmark::kMillisecond);

void BM_ConfigLookups1M(benchmark::State& state) {
    ConfigFixture fixture;
    ConfigStore store;
    store.loadFile("configs/big.txt", "");
    if (store.getFloat("section0.key5", 0) != 1.25f) {
        state.SkipWithError("the configuration did not load");
        return;
    }
    const std::vector<std::string>& keys = fixture.keys;
    for (auto _ : state) {
        float sum = 0;
        size_t k = 0;
        // The walk runs over all 5,000 names in file order and wraps at the end, so each iteration
        // makes 200 passes over keys that exist, of every value kind.
        for (int i = 0; i < 1000000; ++i) {
            sum += store.getFloat(keys[k], 1.0f);
            if (++k == keys.size())
                k = 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 1000000);
}
BENCHMARK(BM_ConfigLookups1M)->Unit(benchmark::kMillisecond);

}  // namespace

// A libFuzzer mutator for inputs that are zip archives (workbooks, bundles). Byte flips on a zip mostly
// break its checksums or its deflate stream, so the reader stops at the archive and never sees the XML.
// This mutator takes the archive apart, changes one entry (its bytes with libFuzzer's own mutations and
// dictionary, or its name, or drops or repeats it) and packs it again, stored or deflated; anything that
// is no readable zip gets plain byte mutations. Only the libFuzzer build uses the mutator; the seed
// writer uses the packing helpers.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vesk::fuzz {

struct ZipEntry {
    std::string name;
    std::string bytes;
};

/// The entries of a zip, none when it isn't one or an entry can't be read within `cap` bytes.
inline std::optional<std::vector<ZipEntry>> unzip(const std::uint8_t* data, std::size_t size,
                                                  std::size_t cap) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &err);
    if (src == nullptr) return std::nullopt;
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (za == nullptr) {
        zip_source_free(src);
        return std::nullopt;
    }
    std::vector<ZipEntry> entries;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        zip_file_t* f = nullptr;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.size > cap ||
            (f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) == nullptr) {
            ok = false;
            break;
        }
        ZipEntry e{st.name != nullptr ? st.name : "", std::string(static_cast<std::size_t>(st.size), '\0')};
        ok = zip_fread(f, e.bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
        zip_fclose(f);
        entries.push_back(std::move(e));
    }
    zip_close(za);  // read-only: frees the source too
    if (!ok || entries.empty()) return std::nullopt;
    return entries;
}

/// The bytes of a zip holding the entries in order; later entries of a repeated name replace earlier ones.
inline std::optional<std::string> zip_up(const std::vector<ZipEntry>& entries, bool store) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (src == nullptr) return std::nullopt;
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    if (za == nullptr) {
        zip_source_free(src);
        return std::nullopt;
    }
    for (const auto& e : entries) {
        zip_source_t* part = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t i = part == nullptr ? -1 : zip_file_add(za, e.name.c_str(), part, ZIP_FL_OVERWRITE);
        if (i < 0) {
            if (part != nullptr) zip_source_free(part);
            continue;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        // A fixed time (1980-01-01), not the time of packing: the same entries give the same bytes.
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(i), 0, (1u << 5) | 1u, 0);
    }
    std::optional<std::string> out;
    if (zip_close(za) != 0) {
        zip_discard(za);
    } else if (zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        if (size >= 0) {
            std::string bytes(static_cast<std::size_t>(size), '\0');
            if (zip_source_read(src, bytes.data(), bytes.size()) == size) out = std::move(bytes);
        }
        zip_source_close(src);
    }
    zip_source_free(src);
    return out;
}

}  // namespace vesk::fuzz

#ifdef VESK_LIBFUZZER

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace vesk::fuzz {

/// One mutation of a zip input in place; gives the new size (at most `max_size`).
inline std::size_t mutate_zip(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
    std::minstd_rand rng(seed);
    auto entries = rng() % 8 == 0 ? std::nullopt : unzip(data, size, max_size);
    if (!entries) return LLVMFuzzerMutate(data, size, max_size);

    ZipEntry& e = (*entries)[rng() % entries->size()];
    switch (rng() % 16) {
        case 0: {  // a new name
            std::string name = e.name;
            name.resize(name.size() + 16);
            name.resize(
                LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(name.data()), e.name.size(), name.size()));
            e.name = name.empty() ? "x" : name;
            break;
        }
        case 1:  // gone
            if (entries->size() > 1)
                entries->erase(entries->begin() + static_cast<long>(&e - entries->data()));
            break;
        case 2:  // twice, under a name of its own
            entries->push_back(ZipEntry{e.name + "2", e.bytes});
            break;
        default: {  // new bytes
            std::string bytes = e.bytes;
            bytes.resize(std::max(bytes.size(), std::min(max_size, bytes.size() * 2 + 64)));
            bytes.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), e.bytes.size(),
                                          bytes.size()));
            e.bytes = std::move(bytes);
        }
    }
    const auto packed = zip_up(*entries, rng() % 4 == 0);
    if (!packed || packed->size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, packed->data(), packed->size());
    return packed->size();
}

}  // namespace vesk::fuzz

/// Makes `mutate_zip` the mutator of the target that writes this line.
#define VESK_FUZZ_ZIP_MUTATOR()                                                           \
    extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,  \
                                                   std::size_t max_size, unsigned seed) { \
        return vesk::fuzz::mutate_zip(data, size, max_size, seed);                        \
    }

#else

#define VESK_FUZZ_ZIP_MUTATOR()

#endif

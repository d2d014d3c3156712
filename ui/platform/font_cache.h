// A baked font atlas kept between runs: baking some twenty fonts of several hundred glyphs each is a large
// share of the window's start, and the result only changes with the font files, sizes and glyph ranges.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::ui::platform {

/// The largest cache file read back: a 4096 × 16384 atlas and its glyphs.
inline constexpr std::size_t kMaxAtlasCacheBytes = std::size_t{80} << 20;

/// The user's cache folder for the program: $XDG_CACHE_HOME/VeskBallistic, else ~/.cache/VeskBallistic;
/// none when neither variable names an absolute folder.
[[nodiscard]] std::optional<std::filesystem::path> cache_folder(const char* xdg_cache_home, const char* home);

/// The built atlas (its alpha texture, glyphs and the toolkit's own rectangles) with `key`, which names
/// everything the atlas was baked from. Empty when the atlas holds no alpha texture.
[[nodiscard]] std::vector<std::uint8_t> save_atlas(const ImFontAtlas& atlas, std::string_view key);

/// One atlas, in the form of `save_atlas`, of `parts` built side by side: every part built at the same
/// texture width, the first with the toolkit's own rectangles as the atlas to fill registers them, the
/// others without them; their fonts follow one another in the order of the parts, as do their sources.
/// The parts' textures are stacked from the top down. Empty when a part is unbuilt or of another width.
[[nodiscard]] std::vector<std::uint8_t> join_atlases(std::span<const ImFontAtlas* const> parts,
                                                     std::string_view key);

/// Fills an atlas whose fonts have been added but not built from bytes of `save_atlas`, when they were
/// saved with the same key for the same fonts and are whole; false (the atlas untouched) otherwise.
[[nodiscard]] bool load_atlas(ImFontAtlas& atlas, std::string_view bytes, std::string_view key);

/// The key a file of `save_atlas` was saved with; none when the bytes are no such file.
[[nodiscard]] std::optional<std::string_view> saved_key(std::string_view bytes);

/// The check sum `save_atlas` writes over everything after it; a file whose sum doesn't match is damaged.
[[nodiscard]] std::uint64_t payload_sum(std::span<const std::uint8_t> bytes);

/// A 64-bit FNV-1a digest, for keys made of file contents or glyph ranges.
[[nodiscard]] std::uint64_t digest(std::string_view bytes, std::uint64_t seed = 0xcbf29ce484222325ULL);

}  // namespace vesk::ui::platform

// Writes the embedded asset table as C++ source: every file of a web build
// folder, brotli-compressed, in the slots of a perfect hash over their paths,
// and the shell's injected page scripts with their SHA-256 policy expressions.
//
// asset_table_gen --web-root DIR --output FILE.cpp
//                 [--page-script FILE]... (in injection order)
//                 [--function NAMESPACE::NAME] (default zorvik::assets::embedded_asset_table)
//                 [--quality 0..11] (default 11)
//
// The output only changes when its content does, so an unchanged web build
// does not recompile the table.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.hpp"
#include "src/assets/perfect_hash.hpp"

namespace fs = std::filesystem;
using zorvik::assets::Displacement;

namespace {

struct Options {
  fs::path web_root;
  fs::path output;
  std::vector<fs::path> page_scripts;
  std::string function = "zorvik::assets::embedded_asset_table";
  int quality = BROTLI_MAX_QUALITY;
};

struct File {
  std::string path;  // "/assets/index-xxxxxxxx.js"
  std::string compressed;
  std::size_t size = 0;
};

struct Script {
  std::string name;
  std::string source;
  std::string csp_hash;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) fail("missing value after " + std::string(arg));
    const std::string value = argv[++i];
    if (arg == "--web-root") {
      o.web_root = value;
    } else if (arg == "--output") {
      o.output = value;
    } else if (arg == "--page-script") {
      o.page_scripts.emplace_back(value);
    } else if (arg == "--function") {
      o.function = value;
    } else if (arg == "--quality") {
      o.quality = std::stoi(value);
      if (o.quality < BROTLI_MIN_QUALITY || o.quality > BROTLI_MAX_QUALITY) fail("bad --quality");
    } else {
      fail("unknown option " + std::string(arg));
    }
  }
  if (o.web_root.empty() || o.output.empty()) fail("--web-root and --output are required");
  if (o.function.rfind("::") == std::string::npos) fail("--function needs a namespace");
  return o;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) fail("cannot read " + path.string());
  return bytes;
}

std::string compress(const std::string& bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("brotli compression failed");
  }
  out.resize(size);
  // Check the round trip here rather than find out in the running program.
  std::string back(bytes.size(), '\0');
  std::size_t back_size = back.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()),
                              &back_size, reinterpret_cast<std::uint8_t*>(back.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      back_size != bytes.size() || back != bytes) {
    fail("brotli round trip failed");
  }
  return out;
}

bool has_control_character(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::vector<File> read_web_root(const Options& o) {
  if (!fs::is_directory(o.web_root)) fail("not a folder: " + o.web_root.string());
  std::vector<File> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(o.web_root)) {
    if (e.is_directory()) continue;
    if (!e.is_regular_file()) fail("not a regular file: " + e.path().string());
    File f;
    f.path = "/" + fs::relative(e.path(), o.web_root).generic_string();
    // The request path is percent-decoded into UTF-8 before the lookup, so a
    // name that is not UTF-8 could never be served.
    if (!zorvik::utf::valid_utf8(f.path) || has_control_character(f.path)) {
      fail("file name not servable: " + e.path().string());
    }
    const std::string bytes = read_file(e.path());
    f.size = bytes.size();
    f.compressed = compress(bytes, o.quality);
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.path == "/index.html"; })) {
    fail("no index.html in " + o.web_root.string());
  }
  return files;
}

std::string csp_sha256(std::string_view source) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(source.data(), source.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    fail("SHA-256 failed");
  }
  unsigned char base64[64] = {};
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(written)) + "'";
}

std::vector<Script> read_page_scripts(const Options& o) {
  std::vector<Script> scripts;
  for (const fs::path& path : o.page_scripts) {
    Script s;
    s.name = path.filename().string();
    s.source = read_file(path);
    // The web view reads the injected text as UTF-8; a text it would change
    // would no longer match its hash.
    if (!zorvik::utf::valid_utf8(s.source)) fail("page script is not UTF-8: " + path.string());
    s.csp_hash = csp_sha256(s.source);
    scripts.push_back(std::move(s));
  }
  return scripts;
}

// A C++ string literal holding exactly `bytes`, split over lines. Octal
// escapes are always three digits long, so a following digit never joins them.
std::string literal(std::string_view bytes, std::string_view indent) {
  std::string out = "\"";
  std::size_t line = 0;
  for (const char c : bytes) {
    if (line >= 100) {
      out += "\"\n";
      out += indent;
      out += '"';
      line = 0;
    }
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += c;
      line += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", b);
      out += escape;
      line += 4;
    }
  }
  return out + "\"";
}

std::string view(std::string_view bytes) {
  return "std::string_view{" + literal(bytes, "    ") + ", " + std::to_string(bytes.size()) + "}";
}

std::string generate(const Options& o, const std::vector<File>& files,
                     const std::vector<Script>& scripts, const zorvik::assets::phf::Layout& layout) {
  const std::size_t split = o.function.rfind("::");
  const std::string ns = o.function.substr(0, split);
  const std::string name = o.function.substr(split + 2);
  std::ostringstream out;
  out << "// Generated by tools/asset_table_gen; do not edit.\n"
      << "#include <string_view>\n\n"
      << "#include \"src/assets/asset_table.hpp\"\n\n"
      << "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
      << "namespace " << ns << " {\n\n"
      << "const zorvik::assets::AssetTable& " << name << "() noexcept;\n\n"
      << "namespace {\n\n"
      << "using zorvik::assets::AssetEntry;\n"
      << "using zorvik::assets::Displacement;\n"
      << "using zorvik::assets::PageScript;\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].path << ": " << files[i].size << " bytes\n"
        << "constexpr char kData" << i << "[] =\n    " << literal(files[i].compressed, "    ") << ";\n\n";
  }
  out << "constexpr AssetEntry kEntries[] = {\n";
  for (const std::size_t i : layout.slot_to_key) {
    out << "    {" << view(files[i].path) << ", std::string_view{kData" << i << ", sizeof kData" << i
        << " - 1}, " << files[i].size << "},\n";
  }
  out << "};\n\nconstexpr Displacement kDisplacements[] = {\n";
  for (const Displacement& d : layout.displacements) out << "    {" << d.d1 << ", " << d.d2 << "},\n";
  out << "};\n\n";
  if (!scripts.empty()) {
    out << "constexpr PageScript kPageScripts[] = {\n";
    for (const Script& s : scripts) {
      out << "    {" << view(s.name) << ",\n     " << view(s.source) << ",\n     " << view(s.csp_hash)
          << "},\n";
    }
    out << "};\n\n";
  }
  out << "constinit const zorvik::assets::AssetTable kTable{\n"
      << "    0x" << std::hex << layout.key << std::dec << "ull, kDisplacements, kEntries, "
      << (scripts.empty() ? "{}" : "kPageScripts") << "};\n\n"
      << "}  // namespace\n\n"
      << "const zorvik::assets::AssetTable& " << name << "() noexcept { return kTable; }\n\n"
      << "}  // namespace " << ns << "\n";
  return out.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec) && read_file(path) == text) return;
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse_options(argc, argv);
    const std::vector<File> files = read_web_root(o);
    const std::vector<Script> scripts = read_page_scripts(o);
    std::vector<std::string_view> paths;
    for (const File& f : files) paths.emplace_back(f.path);
    const auto layout = zorvik::assets::phf::build(paths);
    if (!layout) fail("no perfect hash found for " + std::to_string(paths.size()) + " paths");
    write_if_changed(o.output, generate(o, files, scripts, *layout));
    std::size_t raw = 0, packed = 0;
    for (const File& f : files) raw += f.size, packed += f.compressed.size();
    std::printf("asset table: %zu files, %zu bytes, %zu compressed, %zu buckets, %zu page scripts\n",
                files.size(), raw, packed, layout->displacements.size(), scripts.size());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "asset_table_gen: %s\n", e.what());
    return 1;
  }
}

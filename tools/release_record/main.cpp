// quillmere_release_record: the maker's release step. Writes, from a built installer, the version
// report the API is to serve for it, with the update check's own rules (the download address, the
// trust rules), or checks a served report against the installer it names.
//
//   quillmere_release_record [--channel NAME] [--forced] [--notes TEXT] [--output FILE]
//                            [--expect-location URL] INSTALLER
//   quillmere_release_record --verify REPORT [--channel NAME] INSTALLER
//
// The version and build come from the installer's name, QuillmereVPN-<version>-<build>.exe. With
// --expect-location the tool refuses to work when it was built with another release download
// location than the one given (the one the installer's own build was configured with).
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/build/build_settings.h"
#include "core/errors.h"
#include "update/release_record.h"

namespace {

using namespace quillmere;

int usage() {
  std::cerr << "usage: quillmere_release_record [--channel NAME] [--forced] [--notes TEXT] "
               "[--output FILE] [--expect-location URL] INSTALLER\n"
               "       quillmere_release_record --verify REPORT [--channel NAME] INSTALLER\n";
  return 2;
}

// The file's size and lower-case SHA-256; none when it cannot be read.
struct Digest {
  std::int64_t size = 0;
  std::string sha256;
};
std::optional<Digest> digestOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  Digest digest;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
      return std::nullopt;
    }
    digest.size += got;
  }
  if (in.bad()) return std::nullopt;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    digest.sha256 += kHex[out[i] >> 4];
    digest.sha256 += kHex[out[i] & 15];
  }
  return digest;
}

}  // namespace

int main(int argc, char** argv) {
  std::string channel = "stable";
  bool forced = false;
  std::optional<std::string> notes;
  std::string output;
  std::string verify;
  std::optional<std::string> expectLocation;
  std::string installer;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--channel" && hasValue) {
      channel = argv[++i];
    } else if (arg == "--forced") {
      forced = true;
    } else if (arg == "--notes" && hasValue) {
      notes = argv[++i];
    } else if (arg == "--output" && hasValue) {
      output = argv[++i];
    } else if (arg == "--verify" && hasValue) {
      verify = argv[++i];
    } else if (arg == "--expect-location" && hasValue) {
      expectLocation = argv[++i];
    } else if (!arg.starts_with("--") && installer.empty()) {
      installer = arg;
    } else {
      return usage();
    }
  }
  if (installer.empty()) return usage();
  if (expectLocation && *expectLocation != build::kReleaseDownloadLocation) {
    std::cerr << "This tool was built for the release location " << build::kReleaseDownloadLocation
              << ", the installer's build for " << *expectLocation
              << ": build the tool with the same QM_WEB_HOST.\n";
    return 1;
  }

  const std::filesystem::path path(installer);
  std::optional<update::WindowsReleaseVersion> version;
  try {
    version = update::versionOfInstallerName(path.filename().string());
  } catch (const FormatError&) {
    std::cerr << path.filename().string()
              << " is not an installer's name (QuillmereVPN-<version>-<build>.exe).\n";
    return 1;
  }
  const std::optional<Digest> digest = digestOf(path);
  if (!digest) {
    std::cerr << "Cannot read " << installer << ".\n";
    return 1;
  }
  update::ReleaseArtifact artifact{*version, digest->size, digest->sha256, channel, forced, notes};

  if (!verify.empty()) {
    std::ifstream in(verify, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<json::Json> report = in ? json::parse(text) : std::nullopt;
    if (!report || !report->is_object()) {
      std::cerr << verify << " is not a version report.\n";
      return 1;
    }
    const std::vector<std::string> problems = update::recordMismatches(*report, artifact);
    for (const std::string& problem : problems)
      std::cout << "not trusted: " << problem << "\n";
    if (problems.empty())
      std::cout << "trusted: " << (*report)["download_url"].get<std::string>() << "\n";
    return problems.empty() ? 0 : 1;
  }

  json::Json record;
  try {
    record = update::releaseRecord(artifact);
  } catch (const ArgumentError& e) {
    std::cerr << installer << ": " << e.what() << ".\n";
    return 1;
  }
  if (channel != "stable") {
    std::cerr << "Note: the update check trusts the channel \"stable\" only; this record announces "
                 "the version without a trusted installer.\n";
  }
  const std::string text = json::writeCompact(record) + "\n";
  if (output.empty()) {
    std::cout << text;
    return std::cout ? 0 : 1;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "Cannot write " << output << ".\n";
    return 1;
  }
  return 0;
}

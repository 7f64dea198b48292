#include "tests/test_support/peer_tools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "tests/test_support/temp_dir.h"

namespace test_support::peer {
namespace {

namespace stdfs = std::filesystem;

// Files are kept as their pieces that are not all zeros, so that a sparse file a peer wrote
// costs what its data costs; a file with more data than this is not recorded.
constexpr std::size_t kPiece = 64u << 10;
constexpr std::uintmax_t kLargestRecordedData = 64u << 20;

// What a call wrote: a file (its size and the pieces that are not zeros) or a link.
struct Written {
  bool link = false;
  std::string target;
  std::uint64_t size = 0;
  std::map<std::uint64_t, std::string> pieces;
};

struct Call {
  int status = -1;
  std::string output;
  // Per live temporary folder, in the order they were made: its path when recorded and what
  // the call wrote there, by relative path with '/'.
  std::vector<std::pair<std::string, std::map<std::string, Written>>> folders;
};

stdfs::path Utf8Path(const std::string& text) { return stdfs::path(std::u8string(text.begin(), text.end())); }

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Each test's calls are numbered in order, so a replay finds the same call whatever the
// temporary paths in its command.
std::string NextCallName() {
  static std::map<std::string, int> counts;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  }
  return name + "." + std::to_string(++counts[name]);
}

#ifndef _WIN32  // recording runs natively; Windows only replays
using Stamps = std::map<std::string, std::pair<std::uintmax_t, stdfs::file_time_type>>;

Stamps StampsOf(const std::string& root) {
  Stamps stamps;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const bool link = it->is_symlink(ec);
    if (!link && !it->is_regular_file(ec)) continue;
    stamps[it->path().lexically_relative(root).generic_string()] = {
        link ? 0 : it->file_size(ec), link ? stdfs::file_time_type::min() : it->last_write_time(ec)};
  }
  return stamps;
}

std::optional<Written> Record(const stdfs::path& path) {
  Written w;
  std::error_code ec;
  if (stdfs::is_symlink(path, ec)) {
    w.link = true;
    w.target = stdfs::read_symlink(path, ec).string();
    return w;
  }
  std::ifstream in(path, std::ios::binary);
  std::string piece(kPiece, '\0');
  std::uintmax_t data = 0;
  while (in.read(piece.data(), kPiece) || in.gcount() > 0) {
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    if (piece.find_first_not_of('\0') < n) {
      if ((data += n) > kLargestRecordedData) return std::nullopt;
      w.pieces[w.size] = piece.substr(0, n);
    }
    w.size += n;
  }
  return w;
}
#endif

std::map<stdfs::path, std::string>& LinksAsFiles() {
  static std::map<stdfs::path, std::string> links;
  return links;
}

// Where links cannot be made (Windows), a link comes back as a file holding its target.
void Replay(const stdfs::path& path, const Written& w) {
  std::error_code ec;
  stdfs::create_directories(path.parent_path(), ec);
  stdfs::remove(path, ec);
  if (w.link) {
    stdfs::create_symlink(w.target, path, ec);
    if (!ec) return;
    std::ofstream(path, std::ios::binary) << w.target;
    LinksAsFiles()[path.lexically_normal()] = w.target;
    return;
  }
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [offset, bytes] : w.pieces) {
      out.seekp(static_cast<std::streamoff>(offset));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  stdfs::resize_file(path, w.size, ec);
}

std::optional<std::string> GetText(std::istream& in) {
  std::uint64_t n = 0;
  if (!in.read(reinterpret_cast<char*>(&n), sizeof n) || n > (std::uint64_t{1} << 32)) return std::nullopt;
  std::string s(static_cast<std::size_t>(n), '\0');
  if (!in.read(s.data(), static_cast<std::streamsize>(n))) return std::nullopt;
  return s;
}

#ifndef _WIN32  // recording runs natively; Windows only replays
void PutText(std::ostream& out, const std::string& s) {
  const std::uint64_t n = s.size();
  out.write(reinterpret_cast<const char*>(&n), sizeof n);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void Save(const std::string& folder, const std::string& name, const Call& call) {
  stdfs::create_directories(folder);
  std::ofstream out(stdfs::path(folder) / name, std::ios::binary);
  PutText(out, std::to_string(call.status));
  PutText(out, call.output);
  PutText(out, std::to_string(call.folders.size()));
  for (const auto& [path, files] : call.folders) {
    PutText(out, path);
    PutText(out, std::to_string(files.size()));
    for (const auto& [relative, w] : files) {
      PutText(out, relative);
      PutText(out, w.link ? "L" : "F");
      PutText(out, w.target);
      PutText(out, std::to_string(w.size));
      PutText(out, std::to_string(w.pieces.size()));
      for (const auto& [offset, bytes] : w.pieces) PutText(out, std::to_string(offset)), PutText(out, bytes);
    }
  }
}
#endif

std::optional<Call> Load(const std::string& folder, const std::string& name) {
  std::ifstream in(stdfs::path(folder) / name, std::ios::binary);
  if (!in) return std::nullopt;
  Call call;
  auto number = [&]() -> std::optional<long long> {
    auto text = GetText(in);
    if (!text) return std::nullopt;
    return std::stoll(*text);
  };
  auto status = number();
  auto output = GetText(in);
  auto folders = number();
  if (!status || !output || !folders) return std::nullopt;
  call.status = static_cast<int>(*status);
  call.output = *output;
  for (long long i = 0; i < *folders; ++i) {
    auto path = GetText(in);
    auto count = number();
    if (!path || !count) return std::nullopt;
    std::map<std::string, Written> files;
    for (long long k = 0; k < *count; ++k) {
      auto relative = GetText(in);
      auto kind = GetText(in);
      auto target = GetText(in);
      auto size = number();
      auto pieces = number();
      if (!relative || !kind || !target || !size || !pieces) return std::nullopt;
      Written& w = files[*relative];
      w.link = *kind == "L";
      w.target = *target;
      w.size = static_cast<std::uint64_t>(*size);
      for (long long j = 0; j < *pieces; ++j) {
        auto offset = number();
        auto bytes = GetText(in);
        if (!offset || !bytes) return std::nullopt;
        w.pieces[static_cast<std::uint64_t>(*offset)] = std::move(*bytes);
      }
    }
    call.folders.emplace_back(std::move(*path), std::move(files));
  }
  return call;
}

#ifndef _WIN32
Call RunLive(const std::string& command, bool capture) {
  Call call;
  if (!capture) {
    // Grouped, so that a redirection inside the command still takes its output.
    call.status = std::system(("{ " + command + "\n} >/dev/null 2>&1").c_str());
    return call;
  }
  FILE* p = ::popen(("{ " + command + "\n} 2>/dev/null").c_str(), "r");
  if (!p) return call;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) call.output.append(buffer, n);
  call.status = ::pclose(p);
  return call;
}
#endif

// Runs (or replays) one call.
Call Perform(const std::string& command, bool capture) {
  const std::string replay = Env("VEK_PEER_REPLAY");
  const std::string name = NextCallName();
  std::error_code ec;
  // No recording at all (the native tree was not built) is a machine without the tools.
  if (!replay.empty() && stdfs::is_directory(replay, ec)) {
    std::optional<Call> call = Load(replay, name);
    if (!call) {
      ADD_FAILURE() << "no recording of the peer call " << name << " (" << command << ") in " << replay;
      return {};
    }
    const auto& live = TempDir::Live();
    for (std::size_t i = 0; i < call->folders.size() && i < live.size(); ++i) {
      const auto& [recorded_path, files] = call->folders[i];
      for (const auto& [relative, w] : files) {
        Replay(Utf8Path(live[i]->path()) / Utf8Path(relative).make_preferred(), w);
      }
      // Paths in the output name this run's folders.
      for (std::size_t at = 0; (at = call->output.find(recorded_path, at)) != std::string::npos;
           at += live[i]->path().size()) {
        call->output.replace(at, recorded_path.size(), live[i]->path());
      }
    }
    return *call;
  }
#ifdef _WIN32
  (void)capture;
  return {};  // no tools
#else
  const std::string record = Env("VEK_PEER_RECORD");
  if (record.empty()) return RunLive(command, capture);
  const auto& live = TempDir::Live();
  std::vector<Stamps> before;
  for (const TempDir* dir : live) before.push_back(StampsOf(dir->path()));
  Call call = RunLive(command, capture);
  for (std::size_t i = 0; i < live.size(); ++i) {
    std::map<std::string, Written> written;
    for (const auto& [relative, stamp] : StampsOf(live[i]->path())) {
      const auto was = before[i].find(relative);
      if (was != before[i].end() && was->second == stamp) continue;
      if (auto w = Record(stdfs::path(live[i]->path()) / relative)) written[relative] = std::move(*w);
    }
    call.folders.emplace_back(live[i]->path(), std::move(written));
  }
  Save(record, name, call);
  return call;
#endif
}

}  // namespace

bool Have(const std::string& tool) { return Perform("command -v " + tool, false).status == 0; }

int Run(const std::string& command) { return Perform(command, false).status; }

std::string Capture(const std::string& command) { return Perform(command, true).output; }

bool ReplayedLink(const std::string& path) {
  return !LinksAsFiles().empty() && LinksAsFiles().count(Utf8Path(path).lexically_normal()) > 0;
}

bool IsLink(const std::string& path) {
  std::error_code ec;
  return stdfs::is_symlink(Utf8Path(path), ec) || ReplayedLink(path);
}

std::string LinkTarget(const std::string& path) {
  const auto replayed = LinksAsFiles().find(Utf8Path(path).lexically_normal());
  if (replayed != LinksAsFiles().end()) return replayed->second;
  std::error_code ec;
  return stdfs::read_symlink(Utf8Path(path), ec).string();
}

}  // namespace test_support::peer

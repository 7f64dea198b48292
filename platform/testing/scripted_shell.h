// A Shell for tests: every answer is a field the test sets, every request is recorded.
#pragma once

#include <deque>
#include <map>
#include <stdexcept>

#include "platform/shell.h"

namespace platform::testing {

// Queries return the matching field as it stands at call time, so a test may change a field
// between calls; the folder picker, free-space query and URL opener also record their argument.
class ScriptedShell : public Shell {
 public:
  std::string program_path = "C:\\Setup\\setup.exe";
  std::optional<std::string> system_directory = "C:\\WINDOWS\\system32";
  // Only windir is set by default; any other name reads as empty, like an unset variable.
  std::map<std::string, std::string> environment = {{"windir", "C:\\WINDOWS"}};
  std::map<int, std::string> resources;
  std::map<std::string, std::vector<std::string>> folders;  // by the path asked for
  std::string fallback_root = "c:\\";
  std::deque<std::string> browse_answers;                   // "" is a cancel
  // By default the query reports zero free bytes, not a failure; set nullopt to make it fail.
  std::optional<std::uint64_t> free_bytes = 0;
  std::string thousands_separator = ",";

  // Titles, paths and URLs are kept in call order for tests to check afterwards.
  std::vector<std::string> browse_titles;
  std::vector<std::string> free_space_paths;
  std::vector<std::string> opened_urls;

  std::string ProgramPath() override { return program_path; }
  std::optional<std::string> SystemDirectory() override { return system_directory; }
  std::string EnvironmentVariable(const std::string& name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  }
  std::optional<std::string> CustomResource(int number) override {
    auto it = resources.find(number);
    if (it == resources.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> ListFolders(const std::string& path) override {
    auto it = folders.find(path);
    return it == folders.end() ? std::vector<std::string>() : it->second;
  }
  std::string FallbackRoot() override { return fallback_root; }
  std::string BrowseForFolder(const std::string& title) override {
    browse_titles.push_back(title);
    // The title is recorded before this check, so browse_titles includes a call that throws; an
    // empty queue fails the test instead of acting as a cancel.
    if (browse_answers.empty()) throw std::logic_error("unexpected folder picker: " + title);
    std::string answer = browse_answers.front();
    browse_answers.pop_front();
    return answer;
  }
  std::optional<std::uint64_t> FreeBytes(const std::string& path) override {
    free_space_paths.push_back(path);
    return free_bytes;
  }
  std::string ThousandsSeparator() override { return thousands_separator; }
  void OpenUrl(const std::string& url) override { opened_urls.push_back(url); }
};

}  // namespace platform::testing

// Where an unpack sends the entries it decodes: the disk writer puts them below a folder, a
// checker only counts them. The readers decode the same way for both; the caller chooses.
#pragma once

#include <cstdint>
#include <string>

namespace veklib {

class EntryOutput {
 public:
  virtual ~EntryOutput() = default;

  // False when nothing is written: names that would land outside the folder and links,
  // which extraction refuses, are then only decoded or passed over.
  virtual bool WritesFiles() const = 0;
  // The path a folder entry makes, and making it (once per path and run).
  virtual std::string FolderPath(const std::string& name) const = 0;
  virtual bool MakeFolder(const std::string& Path) = 0;
  // One file entry: Begin, its bytes as they are decoded, then Finish with its DOS date;
  // Finish gives 0 or an error number, having shown what went wrong.
  virtual void Begin(const std::string& FileName) = 0;
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  virtual std::int16_t Finish(std::uint16_t DosDate, std::uint16_t DosTime) = 0;
};

// Decodes to nowhere: the test commands' output, counting what passed through.
class CheckOnlyOutput : public EntryOutput {
 public:
  bool WritesFiles() const override { return false; }
  std::string FolderPath(const std::string& name) const override { return name; }
  bool MakeFolder(const std::string&) override {
    ++folders;
    return true;
  }
  // A reader may begin an entry again (a stored copy after a failed decode): it counts once.
  void Begin(const std::string&) override { entry_bytes_ = 0; }
  void Write(const std::uint8_t*, std::size_t size) override { entry_bytes_ += size; }
  std::int16_t Finish(std::uint16_t, std::uint16_t) override {
    ++files;
    bytes += entry_bytes_;
    return 0;
  }

  std::uint64_t files = 0, folders = 0, bytes = 0;

 private:
  std::uint64_t entry_bytes_ = 0;
};

}  // namespace veklib

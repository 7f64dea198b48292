#include "unvek/unvek.h"
#include "vekcore/container.h"

namespace unvek {

bool AskArchivePassword(platform::Ui& ui, const std::string& stored) {
  if (!vekcore::IsProtected(stored)) return true;
  // Cancel leaves an empty text, which never equals a password of two or more characters.
  std::string typed = ui.AskPassword(kPasswordPrompt, kPasswordTitle).value_or(std::string());
  return typed == stored;
}

}  // namespace unvek

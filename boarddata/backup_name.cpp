/*
 * Copies the listing's name into a short text, then appends the suffix.
 */
#include "boarddata/backup_name.h"

namespace boarddata {

ShortText BackupName(std::string_view listingName) {
  ShortText name = ShortText::Of(listingName);
  name.Append(kBackupSuffix);
  return name;
}

}  // namespace boarddata

#include "rebuilder/statistics.h"

namespace rebuilder {

boarddata::AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress) {
  const boarddata::AreaTotals totals = boarddata::CountAreaTotals(backup, progress);
  backup.Close();
  return totals;
}

}  // namespace rebuilder

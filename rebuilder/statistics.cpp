#include "rebuilder/statistics.h"

namespace rebuilder {

boarddata::AreaTotals GatherStatistics(platform::TextReader& backup, LineProgress& progress) {
  PacedLineProgress paced(progress);
  const boarddata::AreaTotals totals = boarddata::CountAreaTotals(backup, paced);
  paced.Settle();
  backup.Close();
  return totals;
}

}  // namespace rebuilder

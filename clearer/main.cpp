// SORVIK, the clearer: strips the header from every directory listing of one conference
// and keeps each listing's previous content in its ".old" backup.
#include "clearer/clearer_run.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  const platform::ProgramInfo info{
      "SORVIK v1.10",
      "Usage: sorvik DIR CONF UPLOAD\n"
      "  DIR     the directory that holds PCBoard.dat\n"
      "  CONF    the conference number (record of the conference records file, from 0)\n"
      "  UPLOAD  the wording of the upload area's description (0, greater or less than 0)\n"
      "Removes every line before the first file entry of each directory listing of the\n"
      "conference; the previous content stays in the listing's name followed by \".old\".\n"
      "\"OVCRT\" set to any value: the messages use rows 1 to 25 whatever the screen's height.\n"};
  return platform::RunProcess(argc, argv, info, clearer::ClearerMain);
}

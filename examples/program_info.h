/* --help and --version, answered by every example program before it reads its own arguments.
 * The help text is the program's manual: man pages are made from it. VXLINK_VERSION comes from
 * the build. */
#ifndef VXLINK_EXAMPLE_PROGRAM_INFO_H
#define VXLINK_EXAMPLE_PROGRAM_INFO_H

#include <stdio.h>
#include <string.h>

#ifndef VXLINK_VERSION
#define VXLINK_VERSION "unknown"
#endif

/* Prints the help or the version when argv[1] asks for it and returns 1 (the caller then exits
 * with 0); returns 0 otherwise. */
static int program_info(int argc, char **argv, const char *name, const char *help) {
  if (argc < 2) return 0;
  if (strcmp(argv[1], "--version") == 0) {
    printf("%s (vxlink) %s\n", name, VXLINK_VERSION);
    return 1;
  }
  if (strcmp(argv[1], "--help") == 0) {
    fputs(help, stdout);
    return 1;
  }
  return 0;
}

#endif

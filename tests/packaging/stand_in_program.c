/* Stands in for the Windows program inside a setup made for a test: each start
   appends its command line to C:\tarn-started.txt, so the test sees whether and
   how setup started it. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  FILE* f = fopen("C:\\tarn-started.txt", "a");
  if (!f) return 1;
  fprintf(f, "%s\n", GetCommandLineA());
  fclose(f);
  return 0;
}

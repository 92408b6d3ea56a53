/* The system's <sys/mman.h> as older C libraries have it: without the
   madvise() advice MADV_HUGEPAGE (Linux 2.6.38) and MADV_POPULATE_WRITE
   (Linux 5.14). Included ahead of every source by check-madvise.sh. */
#include <sys/mman.h>
#undef MADV_HUGEPAGE
#undef MADV_POPULATE_WRITE

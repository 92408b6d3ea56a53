# QuillServer: the two everyday commands are `make demo` and `make test`.
# Everything is built inside the checkout: the package into lib/, native
# tests into build/.

LIB      ?= $(CURDIR)/lib
BUILD    ?= $(CURDIR)/build
R        ?= R
RSCRIPT  ?= Rscript
STAGE     = $(BUILD)/stage/QuillServer
RUN_R     = R_LIBS=$(LIB) $(RSCRIPT)
# The checkout's builds carry the test support (src/testsupport/: the test
# objects, the script-host harness, the timing loops); a plain
# R CMD INSTALL, what users get, does not.
export QUILL_TEST_SUPPORT = yes
# test_local()'s arguments for the R suite, run from tests/testthat.
TEST_ARGS = load_package = "installed", reporter = "summary", stop_on_failure = TRUE
# A copy of the sources in $(STAGE), so that object files never land in the
# source tree.
STAGE_SOURCES = rm -rf $(STAGE) && mkdir -p $(STAGE) && \
    tar --exclude=./lib --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' \
    -cf - . | tar -xf - -C $(STAGE)

# What each kind of work needs, from the lightest: the demo only R (whose
# r-base-core carries the headers) and a C++ compiler with make; the tests
# the test tools too; docs and check roxygen2 and the vignette's builders.
APT_DEMO_PACKAGES  = r-base-core r-cran-cli r-cran-rlang g++ make
APT_TEST_PACKAGES  = $(APT_DEMO_PACKAGES) r-cran-testthat r-cran-r6 cmake googletest libgtest-dev
APT_CHECK_PACKAGES = $(APT_TEST_PACKAGES) r-cran-roxygen2 r-cran-knitr r-cran-rmarkdown pandoc
APT_WIN_PACKAGES   = g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
APT_HOST_PACKAGES  = wine64 wine g++-mingw-w64-x86-64
APT_WINDOWS_PACKAGES = $(APT_HOST_PACKAGES) cmake googletest
APT_FUZZ_PACKAGES  = clang libclang-rt-dev
APT_VALGRIND_PACKAGES = valgrind
FUZZ_SECONDS      ?= 60

.PHONY: all deps deps-all deps-demo deps-check deps-win deps-hosts deps-fuzz install docs test test-hosts test-native test-r test-layers test-shipped test-portability test-gc test-asan test-valgrind fuzz demo bench check wincheck test-windows clean

all: test

# Install what is missing (as root), or say how to.
deps-demo:
	@sh tools/ensure-deps.sh $(APT_DEMO_PACKAGES)

deps:
	@sh tools/ensure-deps.sh $(APT_TEST_PACKAGES)

deps-check:
	@sh tools/ensure-deps.sh $(APT_CHECK_PACKAGES)

deps-win:
	@sh tools/ensure-deps.sh $(APT_WIN_PACKAGES)

deps-hosts:
	@sh tools/ensure-deps.sh $(APT_HOST_PACKAGES)

deps-fuzz:
	@sh tools/ensure-deps.sh $(APT_FUZZ_PACKAGES)

# Everything every suite needs, in one go (CI runs the suites side by side).
deps-all:
	@sh tools/ensure-deps.sh $(sort $(APT_CHECK_PACKAGES) $(APT_WIN_PACKAGES) $(APT_WINDOWS_PACKAGES) $(APT_FUZZ_PACKAGES))

install: deps-demo
	@$(STAGE_SOURCES) && mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load -l $(LIB) $(STAGE) >$(BUILD)/install.log 2>&1 || \
	    { cat $(BUILD)/install.log; exit 1; }
	@echo "QuillServer installed into $(LIB)"

# Regenerates man/ and NAMESPACE from the roxygen comments.
docs: deps-check install
	$(RUN_R) -e 'roxygen2::roxygenise(roclets = c("rd", "namespace"), load_code = roxygen2::load_installed)'

# Every suite runs even when one before it fails, so that one run shows
# every failure (-k); make test fails after them all.
TEST_SUITES = test-native test-r test-layers test-shipped test-portability
test:
	@$(MAKE) --no-print-directory -k $(TEST_SUITES) || { echo "make test: a suite failed (see above)"; exit 1; }

test-native: deps
	cmake -S tests/native -B $(BUILD)/native -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)/native -j2
	ctest --test-dir $(BUILD)/native --output-on-failure

test-r: deps install
	cd tests/testthat && $(RUN_R) -e 'testthat::test_local("../..", $(TEST_ARGS))'

# No folder of src/ may include or call one above it (tools/layers/); the
# check is shown to catch a planted upward include, then run on the sources
# and on the objects the install built.
test-layers: install
	sh tools/layers/selftest.sh
	$(RSCRIPT) tools/layers/check.R src $(STAGE)/src

# The library as users install it: a plain R CMD INSTALL registers no test
# routine and links no socket.
SHIPPED_LIB = $(BUILD)/shipped-lib
test-shipped: deps-demo
	@$(STAGE_SOURCES) && rm -rf $(SHIPPED_LIB) && mkdir -p $(SHIPPED_LIB)
	env -u QUILL_TEST_SUPPORT $(R) CMD INSTALL --no-test-load -l $(SHIPPED_LIB) $(STAGE) \
	    >$(BUILD)/install-shipped.log 2>&1 || { cat $(BUILD)/install-shipped.log; exit 1; }
	R_LIBS=$(SHIPPED_LIB) $(RSCRIPT) tools/layers/shipped.R

# The sources that use newer madvise() advice build where the system's
# headers lack it.
test-portability: deps-demo
	sh tools/portability/check-madvise.sh

# The conversion suites again with the garbage collector run at every allocation.
test-gc: deps install
	cd tests/testthat && QUILL_GCTORTURE=1 $(RUN_R) -e 'testthat::test_local("../..", filter = "convert|variant|array|holder|reference|output|events|preserved", $(TEST_ARGS))'

# The R tests again with the library built under AddressSanitizer and
# UndefinedBehaviorSanitizer (R itself is not instrumented, so leaks are
# left to the native tests and the live counts).
ASAN_LIB = $(BUILD)/asan-lib
test-asan: deps
	@$(STAGE_SOURCES) && mkdir -p $(ASAN_LIB)
	R_MAKEVARS_USER=$(CURDIR)/tools/asan.Makevars $(R) CMD INSTALL --no-test-load -l $(ASAN_LIB) $(STAGE) \
	    >$(BUILD)/install-asan.log 2>&1 || { cat $(BUILD)/install-asan.log; exit 1; }
	cd tests/testthat && \
	    LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    R_LIBS=$(ASAN_LIB) $(RSCRIPT) -e 'testthat::test_local("../..", $(TEST_ARGS))'

# The R tests under valgrind's memcheck; any error it reports fails the run.
test-valgrind: deps install
	@sh tools/ensure-deps.sh $(APT_VALGRIND_PACKAGES)
	cd tests/testthat && R_LIBS=$(LIB) $(R) -d "valgrind --error-exitcode=1 --quiet --track-origins=yes" \
	    --vanilla --quiet -e 'testthat::test_local("../..", $(TEST_ARGS))'

# The libFuzzer target for $(FUZZ_SECONDS) seconds (tests/fuzz/run.sh says how).
fuzz: deps deps-fuzz
	sh tests/fuzz/run.sh $(FUZZ_SECONDS)

demo: install
	$(RUN_R) demo/demo.R

bench: install
	$(RUN_R) bench/bench.R

# Built from the staged copy: R CMD build copies the folder it is given,
# following links, and build/ holds the script hosts' wine prefix, whose
# drive Z: links to the whole file system.
check: deps-check docs
	@$(STAGE_SOURCES) && rm -rf $(BUILD)/check && mkdir -p $(BUILD)/check
	cd $(BUILD)/check && $(R) CMD build --no-manual $(STAGE) && \
	    _R_CHECK_FORCE_SUGGESTS_=false sh $(CURDIR)/tools/check-home/run.sh $(R) CMD check --no-manual QuillServer_*.tar.gz

wincheck: deps deps-win
	sh tools/wincheck/run.sh

# The native suite, the creation code, cross-process creation and a server
# started on demand, built with mingw-w64 and run under wine against Wine's
# own DLLs (tests/windows/run.sh).
test-windows:
	@sh tools/ensure-deps.sh $(APT_WINDOWS_PACKAGES)
	sh tests/windows/run.sh

# Real script engines (wine's VBScript and JScript) calling servers through
# a host program of ours; see tests/hosts/README.md. FILTER=regex picks cases.
HOSTS      = $(BUILD)/hosts
HOST_EXE   = $(HOSTS)/host.exe
HOST_SRC   = $(wildcard tests/hosts/host/*.cpp tests/hosts/host/*.h) src/testsupport/hostWire.cpp src/testsupport/hostWire.h \
             src/testsupport/typeWire.cpp src/testsupport/typeWire.h src/server/typeInfo.cpp src/server/typeInfo.h \
             src/base/typeDescription.h src/base/oleTextType.h src/platform/com_object.h
WINE_ENV   = WINEPREFIX=$(HOSTS)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The type library check (tests/typelib/run.R): the package's builder run
# against wine's own writer, the file read back by wine's loader.
TLBCHECK_EXE = $(HOSTS)/tlbcheck.exe
TLBCHECK_SRC = tests/typelib/tlbcheck.cpp src/create/typeLibraryBuilder.cpp src/create/typeLibraryBuilder.h \
               src/base/typeDescription.h src/base/oleTextType.h src/testsupport/hostWire.cpp src/testsupport/hostWire.h \
               src/testsupport/typeWire.cpp src/testsupport/typeWire.h
$(TLBCHECK_EXE): $(TLBCHECK_SRC)
	@mkdir -p $(HOSTS)
	x86_64-w64-mingw32-g++ -std=gnu++17 -O1 -Wall -DQUILL_HOST_PROGRAM -Isrc $(filter %.cpp,$(TLBCHECK_SRC)) -o $@ \
	    -static -static-libgcc -static-libstdc++ -lole32 -loleaut32 -luuid

test-hosts: deps-hosts install $(HOST_EXE) $(TLBCHECK_EXE)
	@test -d $(HOSTS)/wineprefix/drive_c || $(WINE_ENV) wineboot -i >$(HOSTS)/wineboot.log 2>&1
	@$(WINE_ENV) QUILL_LOG_DIR=$$(mktemp -d) $(RUN_R) tests/hosts/run.R $(HOST_EXE) tests/hosts/cases \
	    tests/hosts/pending.txt $(HOSTS)/shapes.txt "$(FILTER)"
	@$(WINE_ENV) QUILL_LOG_DIR=$$(mktemp -d) $(RUN_R) tests/typelib/run.R $(TLBCHECK_EXE) $(HOSTS)/typelib

$(HOST_EXE): $(HOST_SRC)
	@mkdir -p $(HOSTS)
	x86_64-w64-mingw32-g++ -std=gnu++17 -O1 -Wall -DQUILL_HOST_PROGRAM -Isrc -Itests/hosts/host \
	    $(filter %.cpp,$(HOST_SRC)) -o $@ -static -static-libgcc -static-libstdc++ \
	    -lole32 -loleaut32 -luuid -lws2_32

clean:
	rm -rf $(BUILD) $(LIB)

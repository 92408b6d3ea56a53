# QuillServer: the two everyday commands are `make demo` and `make test`.
# Everything is built inside the checkout: the package into lib/, native
# tests into build/.

LIB      ?= $(CURDIR)/lib
BUILD    ?= $(CURDIR)/build
R        ?= R
RSCRIPT  ?= Rscript
STAGE     = $(BUILD)/stage/QuillServer
RUN_R     = R_LIBS=$(LIB) $(RSCRIPT)
# test_local()'s arguments for the R suite, run from tests/testthat.
TEST_ARGS = load_package = "installed", reporter = "summary", stop_on_failure = TRUE
# A copy of the sources in $(STAGE), so that object files never land in the
# source tree.
STAGE_SOURCES = rm -rf $(STAGE) && mkdir -p $(STAGE) && \
    tar --exclude=./lib --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' \
    -cf - . | tar -xf - -C $(STAGE)

APT_PACKAGES      = r-base-dev r-cran-testthat r-cran-roxygen2 cmake g++ googletest libgtest-dev
APT_WIN_PACKAGES  = g++-mingw-w64-x86-64
APT_FUZZ_PACKAGES = clang libclang-rt-dev
FUZZ_SECONDS     ?= 60

.PHONY: all deps deps-win deps-fuzz install docs test test-native test-r test-gc test-asan test-valgrind fuzz demo bench check wincheck clean

all: test

# Installs what is missing (as root), or says how to.
deps:
	@sh tools/ensure-deps.sh $(APT_PACKAGES)

deps-win:
	@sh tools/ensure-deps.sh $(APT_WIN_PACKAGES)

deps-fuzz:
	@sh tools/ensure-deps.sh $(APT_FUZZ_PACKAGES)

install: deps
	@$(STAGE_SOURCES) && mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load -l $(LIB) $(STAGE) >$(BUILD)/install.log 2>&1 || \
	    { cat $(BUILD)/install.log; exit 1; }
	@echo "QuillServer installed into $(LIB)"

# Regenerates man/ and NAMESPACE from the roxygen comments.
docs: install
	$(RUN_R) -e 'roxygen2::roxygenise(roclets = c("rd", "namespace"), load_code = roxygen2::load_installed)'

test: test-native test-r

test-native: deps
	cmake -S tests/native -B $(BUILD)/native -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build $(BUILD)/native -j2
	ctest --test-dir $(BUILD)/native --output-on-failure

test-r: install
	cd tests/testthat && $(RUN_R) -e 'testthat::test_local("../..", $(TEST_ARGS))'

# The conversion suites again with the garbage collector run at every allocation.
test-gc: install
	cd tests/testthat && QUILL_GCTORTURE=1 $(RUN_R) -e 'testthat::test_local("../..", filter = "convert|variant|array|holder|reference", $(TEST_ARGS))'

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
test-valgrind: install
	cd tests/testthat && R_LIBS=$(LIB) $(R) -d "valgrind --error-exitcode=1 --quiet --track-origins=yes" \
	    --vanilla --quiet -e 'testthat::test_local("../..", $(TEST_ARGS))'

# The libFuzzer target for $(FUZZ_SECONDS) seconds (tests/fuzz/run.sh says how).
fuzz: deps deps-fuzz
	sh tests/fuzz/run.sh $(FUZZ_SECONDS)

demo: install
	$(RUN_R) demo/demo.R

bench: install
	$(RUN_R) bench/bench.R

check: deps docs
	@mkdir -p $(BUILD)/check
	cd $(BUILD)/check && $(R) CMD build --no-manual $(CURDIR) && \
	    _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual QuillServer_*.tar.gz

wincheck: deps deps-win
	sh tools/wincheck/run.sh

clean:
	rm -rf $(BUILD) $(LIB)

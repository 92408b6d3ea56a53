#include "base/notices.h"

#include <cstdarg>
#include <cstdio>

#include "base/RUtils.h"
#include "base/trap.h"

#include <R_ext/Callbacks.h>  // for Rf_addTaskCallback

void notice(NoticeKind kind, const char* conditionClass, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!rCallerInView()) {
    traceText(text, TraceKind::failure);
    return;
  }
  SEXP line = PROTECT(Rf_mkString(text));
  SEXP klass = PROTECT(Rf_mkString(conditionClass));
  SEXP warn = PROTECT(Rf_ScalarLogical(kind == NoticeKind::warning));
  SEXP call = PROTECT(Rf_lang4(Rf_install("signalNotice"), line, klass, warn));
  Rf_eval(call, packageNamespace());
  UNPROTECT(4);
}

namespace {

// What R's top-level task callbacks answer: whether to be called again.
const Rboolean callAgain = (Rboolean)1, removeCallback = (Rboolean)0;

Rboolean tellMadeLogFolder(SEXP, SEXP, Rboolean, Rboolean, void*) {
  std::string folder = takeMadeLogFolder();
  if (folder.empty()) return callAgain;
  notice(NoticeKind::message, "QuillServer_message_logFolder",
         "QuillServer made the folder %s for its diagnostic log; the option QuillServer.logDir or the "
         "environment variable QUILL_LOG_DIR puts the log elsewhere\n",
         folder.c_str());
  return removeCallback;
}

}  // namespace

void installLogFolderNotice() {
  Rf_addTaskCallback(tellMadeLogFolder, nullptr, nullptr, "QuillServer log folder", nullptr);
}

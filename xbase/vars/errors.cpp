#include "xbase/vars/errors.h"

#include "xbase/value/runtime.h"

namespace xb {

namespace {
ErrorState& state() { return rt().ext<ErrorState>(); }
}  // namespace

void noteError(const Error& e, ErrorDetail detail) {
  auto& s = state();
  s.last = e;
  s.detail = std::move(detail);
}

void clearLastError() {
  auto& s = state();
  s.last.reset();
  s.detail = {};
}

std::string message() {
  auto& s = state();
  return s.last ? s.last->text() : std::string();
}

int lastErrorNumber() {
  auto& s = state();
  return s.last ? s.last->number() : 0;
}

std::optional<Array> aerror() {
  auto& s = state();
  if (!s.last) return std::nullopt;
  Array a(1, 7);
  a.at(1, 1) = Value::number(s.last->number(), 10, 0);
  a.at(1, 2) = Value::character(s.last->text());
  a.at(1, 3) = s.detail.param;
  a.at(1, 4) = s.detail.workArea;
  a.at(1, 5) = s.detail.trigger;
  a.at(1, 6) = s.detail.handle;
  a.at(1, 7) = s.detail.extra;
  return a;
}

const ErrorHandler& errorHandler() { return state().handler; }
void setErrorHandler(ErrorHandler h) { state().handler = std::move(h); }

void raise(const Error& e, ErrorDetail detail) {
  noteError(e, std::move(detail));
  // Run a copy: the handler may replace itself while it runs.
  ErrorHandler h = state().handler;
  if (!h) throw e;
  h(e);
}

ErrorHandlerScope::ErrorHandlerScope(ErrorHandler h) : state_(&state()), saved_(std::move(state_->handler)) {
  state_->handler = std::move(h);
}
ErrorHandlerScope::~ErrorHandlerScope() { state_->handler = std::move(saved_); }

}  // namespace xb

// The error state of a run: the last error as AERROR() reports it, MESSAGE(),
// and the error handler (ON ERROR): a function of the runtime that, while set,
// receives raised errors instead of letting them propagate.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "xbase/value/error.h"
#include "xbase/value/value.h"
#include "xbase/vars/array.h"

namespace xb {

// Columns 3 to 7 of the error row; unset columns are .NULL. For an ODBC
// failure (1526): driver message, ODBC state, native error, connection handle.
struct ErrorDetail {
  Value param = Value::null();      // 3: the name the error is about, or the driver's message
  Value workArea = Value::null();   // 4: work area, or the ODBC state
  Value trigger = Value::null();    // 5: trigger type, or the native error number
  Value handle = Value::null();     // 6: connection handle
  Value extra = Value::null();      // 7
};

using ErrorHandler = std::function<void(const Error&)>;

struct ErrorState {
  std::optional<Error> last;
  ErrorDetail detail;
  ErrorHandler handler;
};

// Records `e` as the last error (AERROR, MESSAGE, ERROR()).
void noteError(const Error& e, ErrorDetail detail = {});
// Forgets the last error (after AERROR the engine keeps it; CLEAR ERROR-like use).
void clearLastError();

// MESSAGE(): the text of the last error, "" when there was none.
std::string message();
// ERROR(): the number of the last error, 0 when none.
int lastErrorNumber();
// AERROR(): one row of seven columns — number, text, then ErrorDetail — or
// nothing when no error was recorded (AERROR then returns 0 rows).
std::optional<Array> aerror();

// The current handler (empty when none).
const ErrorHandler& errorHandler();
void setErrorHandler(ErrorHandler h);

// Raises `e` as the language does: records it, then hands it to the handler
// when one is set (execution goes on after the handler returns), else throws.
void raise(const Error& e, ErrorDetail detail = {});

// Suspends the error handler (or replaces it by `h`) for its lifetime and puts
// the previous one back, also when an exception leaves the scope.
class ErrorHandlerScope {
 public:
  explicit ErrorHandlerScope(ErrorHandler h = {});
  ~ErrorHandlerScope();
  ErrorHandlerScope(const ErrorHandlerScope&) = delete;
  ErrorHandlerScope& operator=(const ErrorHandlerScope&) = delete;

 private:
  ErrorState* state_;
  ErrorHandler saved_;
};

}  // namespace xb

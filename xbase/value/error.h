// xb::Error: an error of the runtime as the original engine raised it, with its
// error number and text. Storage code returns expected outcomes as results; the
// language-level runtime throws Error; components catch it where a step is guarded.
#pragma once

#include <stdexcept>
#include <string>

namespace xb {

// Error numbers of the original engine that the system names or tests.
namespace err {
constexpr int FileNotFound = 1;            // "File does not exist."
constexpr int SyntaxError = 10;            // "Syntax error."
constexpr int FunctionArgument = 11;       // "Function argument value, type, or count is invalid."
constexpr int VariableNotFound = 12;       // "Variable '<name>' is not found."
constexpr int AliasNotFound = 13;          // "Alias '<name>' is not found."
constexpr int NoTableInUse = 52;           // "No table is open in the current work area."
constexpr int EndOfFile = 4;               // "End of file encountered."
constexpr int BeginningOfFile = 38;        // "Beginning of file encountered."
constexpr int NumericOverflow = 39;        // "Numeric overflow. Data was lost."
constexpr int FieldNotFound = 47;          // "Field '<name>' is not found." (field phrase)
constexpr int NotADatabase = 15;           // "Not a table."
constexpr int RecordOutOfRange = 5;        // "Record is out of range."
constexpr int TypeMismatch = 107;          // "Operator/operand type mismatch."
constexpr int ArrayNotFound = 232;         // "'<name>' is not an array."
constexpr int SubscriptOutOfBounds = 31;   // "Invalid subscript reference."
constexpr int FileInUse = 3;               // "File is in use."
constexpr int RecordNotLocked = 130;       // "Record is not locked."
constexpr int FileInUseByAnother = 108;    // "File is in use by another user."
constexpr int RecordInUseByAnother = 109;  // "Record is in use by another user."
constexpr int FileAccessDenied = 1705;     // "File access is denied."
constexpr int UniquenessViolated = 1884;   // "Uniqueness of index <name> is violated."
constexpr int Connectivity = 1526;         // "Connectivity error: <text>"
constexpr int TriggerFailed = 1539;        // "Trigger failed in <table>."
constexpr int TableCorrupt = 2091;         // "Table '<name>' has become corrupted."
constexpr int IndexCorrupt = 114;          // "Index does not match the table."
constexpr int TagNotFound = 1683;          // "Index tag is not found."
constexpr int InvalidPath = 202;           // "Invalid path or file name."
constexpr int NotAMemFile = 1707;          // used for a damaged memory file
constexpr int UserDefined = 1098;          // ERROR "text": a user-defined message
constexpr int DataTypeMismatch = 9;        // "Data type mismatch."
constexpr int ClassNotFound = 1733;        // "Class definition <name> is not found."
constexpr int PropertyNotFound = 1734;     // "Property <name> is not found."
constexpr int PropertyReadOnly = 1743;     // "Property <name> is read-only."
constexpr int UnknownMember = 1925;        // "Unknown member <name>."
constexpr int MemoFileInvalid = 41;        // "Memo file is missing or is invalid."
constexpr int MustBeExclusive = 110;       // "File must be opened exclusively."
constexpr int ReadOnlyTable = 111;         // "Cannot update the cursor <name>, since it is read-only."
constexpr int NullNotAllowed = 1581;       // "Field <name> does not accept null values."
constexpr int FileExists = 7;              // "File already exists."
constexpr int DivisionByZero = 1307;       // "Division by zero."
constexpr int DiskFull = 56;               // "Not enough disk space for <file>."
}  // namespace err

// The engine's text of an error number; `param` fills the name in texts that
// carry one (variable, alias, field, index). Unknown numbers give "Error <n>.".
std::string errorText(int number, const std::string& param = {});

class Error : public std::runtime_error {
 public:
  Error(int number, std::string text) : std::runtime_error(text), number_(number), text_(std::move(text)) {}

  // The error with its engine text, e.g. Error::of(err::VariableNotFound, "x").
  static Error of(int number, const std::string& param = {}) { return Error(number, errorText(number, param)); }

  int number() const { return number_; }
  const std::string& text() const { return text_; }

 private:
  int number_;
  std::string text_;
};

}  // namespace xb

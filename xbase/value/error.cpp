#include "xbase/value/error.h"

namespace xb {

std::string errorText(int number, const std::string& param) {
  switch (number) {
    case err::FileNotFound: return param.empty() ? "File does not exist." : "File '" + param + "' does not exist.";
    case err::FileInUse: return "File is in use.";
    case err::DiskFull: return param.empty() ? "Not enough disk space." : "Not enough disk space for " + param + ".";
    case err::EndOfFile: return "End of file encountered.";
    case err::RecordOutOfRange: return "Record is out of range.";
    case err::SyntaxError: return "Syntax error.";
    case err::FunctionArgument: return "Function argument value, type, or count is invalid.";
    case err::VariableNotFound: return "Variable '" + param + "' is not found.";
    case err::AliasNotFound: return "Alias '" + param + "' is not found.";
    case err::NotADatabase: return param.empty() ? "Not a table." : "'" + param + "' is not a table.";
    case err::SubscriptOutOfBounds: return "Invalid subscript reference.";
    case err::BeginningOfFile: return "Beginning of file encountered.";
    case err::NumericOverflow: return "Numeric overflow. Data was lost.";
    case err::FieldNotFound: return "Field '" + param + "' is not found.";
    case err::NoTableInUse: return "No table is open in the current work area.";
    case err::TypeMismatch: return "Operator/operand type mismatch.";
    case err::FileInUseByAnother: return "File is in use by another user.";
    case err::RecordInUseByAnother: return "Record is in use by another user.";
    case err::IndexCorrupt: return "Index does not match the table. Delete the index file and re-create the index.";
    case err::RecordNotLocked: return "Record is not locked.";
    case err::InvalidPath: return "Invalid path or file name.";
    case err::ArrayNotFound: return "'" + param + "' is not an array.";
    case err::Connectivity: return "Connectivity error: " + param;
    case err::TriggerFailed: return "Trigger failed in " + param + ".";
    case err::TagNotFound: return "Index tag is not found.";
    case err::FileAccessDenied: return "File access is denied.";
    case err::NotAMemFile: return param.empty() ? "File is not a memory file." : "'" + param + "' is not a memory file.";
    case err::UniquenessViolated: return "Uniqueness of index " + param + " is violated.";
    case err::TableCorrupt: return "Table '" + param + "' has become corrupted. The table will need to be repaired before using again.";
    case err::UserDefined: return param;
    case err::MemoFileInvalid: return "Memo file is missing or is invalid.";
    case err::MustBeExclusive: return "File must be opened exclusively.";
    case err::ReadOnlyTable: return "Cannot update the cursor " + param + ", since it is read-only.";
    case err::NullNotAllowed: return "Field " + param + " does not accept null values.";
    case err::FileExists: return "File already exists.";
    case err::DivisionByZero: return "Division by zero.";
    case err::DataTypeMismatch: return "Data type mismatch.";
    case err::ClassNotFound: return "Class definition " + param + " is not found.";
    case err::PropertyNotFound: return "Property " + param + " is not found.";
    case err::PropertyReadOnly: return "Property " + param + " is read-only.";
    case err::UnknownMember: return "Unknown member " + param + ".";
    default: return "Error " + std::to_string(number) + ".";
  }
}

}  // namespace xb

// Raw printing: the bytes of a receipt go unchanged to a printer chosen by
// name (empty: the default printer), and ending the job hands them over.
// The system's printer is reached through `lp -d <name> -o raw`, started with
// an explicit argument vector (never a shell); the job's bytes go on its
// standard input. Tests register a file sink in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace trav {

class RawPrinter {
 public:
  virtual ~RawPrinter() = default;
  // Starts a job for `printer` ("" the default printer); bytes gather until end().
  virtual void start(const std::string& printer) {
    printer_ = printer;
    bytes_.clear();
  }
  virtual void write(const std::string& bytes) { bytes_ += bytes; }
  // Submits the job. False with `error` when it could not be submitted;
  // nothing is printed then.
  virtual bool end(std::string& error) = 0;

 protected:
  std::string printer_, bytes_;
};

// The system's spooler through lp.
class LpRawPrinter : public RawPrinter {
 public:
  bool end(std::string& error) override;
  std::string program = "lp";
  int timeoutMs = 30000;
};

// Jobs appended to a file (each job's bytes as they are), and kept in memory
// with the printer they were for. `fail` makes the next end() fail.
class FileRawPrinter : public RawPrinter {
 public:
  explicit FileRawPrinter(std::string path = {}) : path_(std::move(path)) {}
  struct Job {
    std::string printer, bytes;
  };
  std::vector<Job> jobs;
  bool fail = false;
  bool end(std::string& error) override;

 private:
  std::string path_;
};

// The registered printer (the lp one unless a test set another).
RawPrinter& rawPrinter();
void setRawPrinter(std::shared_ptr<RawPrinter> p);

}  // namespace trav

// sms: the SMS sender of the communication form (its member `Smszak`) and of
// the service and sales programs. One message goes out over the channel that
// `ctypgsm` names: a GSM gateway over TCP ("GSMBRANA"), an e-mail-to-SMS
// gateway ("GSMSMTP"), an HTTP gateway ("GSMTMOBILE") or a GSM modem on a
// serial port ("GSMTWIST"). On top of the single send it notifies the
// customers of finished repair orders (senddavka), sends the queue
// `e_sms_temp` (sendbatch) and one notice for the current repair order
// (sendjedno); the modem channel also reads the received messages into the
// table `smsprijem`.
//
// Promises: a send answers a result code and never throws; an order or a
// queue row is marked only after its message was accepted, so a failed send
// leaves it for the next run; the SIM card's PIN never reaches a status text
// or a log.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace xb::os {
class SerialPort;
}

namespace trav {

// Result codes of a send (sendtogsm and the channel methods).
namespace smscode {
constexpr int Sent = 0;
constexpr int NotSent = 1;          // refused, no confirmation, unknown channel, a reply we cannot read
constexpr int WrongService = 2;     // the gateway did not know the service code
constexpr int RequestNotSent = 4;   // the request could not be sent to the gateway
constexpr int NoAnswer = 5;         // the gateway did not answer within the limit
constexpr int NoLibrary = 6;        // the socket layer could not be started
constexpr int NoSocket = 7;
constexpr int ConnectFailed = 8;    // refused, unreachable or not connected within the limit
constexpr int NoFunctions = 120;
}  // namespace smscode

// Installation settings the sender reads besides the channel settings.
inline constexpr const char* kSmsTimeoutSetting = "e_smstout";     // N: gateway connect/reply limit in seconds (30)
inline constexpr const char* kSmsSmtpPortSetting = "e_smssmtpp";   // N: port of the mail gateway (25)
inline constexpr const char* kSmsSenderSetting = "e_smsodos";      // C: sender address of the mail gateway
inline constexpr const char* kSmsPinSetting = "e_smspin";          // C: PIN of the modem's SIM card
inline constexpr const char* kSmsHttpHostSetting = "e_smshttp";    // C: host of the HTTP gateway
// "COM" + digit is taken to a device by the text setting "e_com" + digit
// (e_com3 = "/dev/ttyUSB0"); without it the serial layer's own mapping holds.
inline constexpr const char* kComDeviceSettingPrefix = "e_com";

// The number cleaner: the digits, "+" and "-" of the text, in order.
std::string e_zruszn(std::string_view number);
// True for an empty (or null) date or datetime; other kinds are not dates and
// answer false.
bool emptydat(const xb::Value& v);

// The serial-port control of the modem channel: port number, line settings
// and the port itself, opened around every exchange. A port another program
// holds (an exclusive lock on its device) does not open.
class sms_port : public xb::Object {
 public:
  sms_port();
  ~sms_port() override;
  int commport = 1;
  std::string settings = "9600,n,8,1";
  bool dtrenable = true;
  int rthreshold = 1;
  int inputlen = 0;          // 0: a read takes everything waiting
  bool nulldiscard = false;  // NUL bytes are kept
  // Opens the port named "COM" + commport; false (error() tells why) when it
  // cannot be opened or another program holds it. Closed again by close().
  bool open();
  bool isOpen() const;
  void close();
  const std::string& error() const { return error_; }
  bool write(const std::string& bytes);
  int waiting() const;
  std::string readWaiting(int timeoutMs);
  XB_OBJECT_CLASS();

 private:
  std::unique_ptr<xb::os::SerialPort> port_;
  int lockFd_ = -1;
  std::string error_;
};

class sms : public xb::Object {
 public:
  sms();
  ~sms() override;

  std::string ctypgsm = "GSMBRANA";
  std::string c_ipadresa;
  std::string c_ipport;
  std::string c_httpserver = "localhost";
  std::string c_email;
  std::string c_odosielatel;
  std::string c_pin_twist;
  std::string c_telefon;
  std::string c_message;
  double n_oneskor = 0;
  std::string cpredloha =
      "Vazeny zakaznik,  Vase zariadenie {{TYP}} je opravene a mozete si ho vyzdvihnut. Cislo zakazky {{ZAK}}, "
      "cena opravy je {{CENA}}.";
  std::string czakazka, ctyp, cvyrobca;
  double ncena = 0;
  std::string cgensklcis;
  double ngencena = 0;
  double ngencbd = 0;
  std::string cgendruh = "Oznam SMS správou";
  std::string ctextwait = "Odosielanie SMS...";
  std::string csmssubor = "smsprijem";
  std::shared_ptr<xb::Object> com;  // sms_port, created on the first exchange
  bool lportok = true;
  bool lretval = false;

  // The settings that exist with the right type: e_smsip, e_smspor, v_smst
  // (minutes, kept in seconds), e_smstyp, e_smsmai; and the installation's
  // sender address, PIN and HTTP host. Others keep their values.
  void Init();

  // Sends c_message to c_telefon over the channel that ctypgsm begins with;
  // any other ctypgsm answers 1 without sending. Answers a code of smscode.
  int sendtogsm();
  int sendgsmbrana();
  int sendsmtpmail();
  int sendvpntmobile();
  int sendgsmtwist();

  // c_message from the template (cpredloha stripped of blanks, placeholders
  // replaced).
  void generujtext();

  // One notice for the current row of the open table `zakazka`; true when it
  // was sent. The order row is not changed; every outcome is shown.
  bool sendjedno();
  // Notices for every finished repair order; sent orders are marked notified
  // (and charged when a charge item is configured); the walk stops at the
  // first failed send, with a message-log line naming the firm, the number
  // and the code. With orders to notify and no stop it asks for the end of
  // the run (trav::requestRunEnd) and returns; with none, or after a stop, it
  // returns and the run goes on with the other firms.
  void senddavka();
  // Sends the waiting rows of `e_sms_temp`, stamping `sent` on each row sent
  // (and marking the repair order of a "VU" row notified); stops at the first
  // failure (a message-log line with the firm, the number and the code). A
  // sent row is stamped in the record it came from. When it found rows, sent
  // them all and the program's name begins with TRAVSMS it then asks for the
  // end of the run; otherwise it just returns.
  void sendbatch();

  // ---- the modem channel ----
  // Reads the received messages: the raw listing goes to "sms.txt", the
  // messages to the table named by csmssubor (created when missing; it stays
  // open on the last row), and only then are they deleted from the SIM; a
  // store that fails leaves them there. With csmssubor empty nothing is
  // stored and every message read is deleted.
  void getgsmtwist();
  // Parses "sms.txt" into the cursor pom_dbf_sms; false when the file is missing.
  bool write_sms_dbf();
  // One exchange: the answer text, or .F. when the port cannot be opened (the
  // port message is shown, lportok false).
  xb::Value write_port(const std::string& command);
  // Creates the port control and prepares the modem (PIN, text mode); once.
  void init_twist();
  // Waits that many seconds of elapsed time.
  void spomal_port(double seconds);
  void ctextwait_assign(const xb::Value& v);

  // The form that shows the progress (cpopis, nteplomer, nteplomercelkom);
  // without one the active form of the run is used, when it has them.
  void setHost(std::weak_ptr<xb::Object> host) { host_ = std::move(host); }

  XB_OBJECT_CLASS();

 private:
  int channelSend();
  void toHost(const char* property, const xb::Value& v);
  bool markOrder(bool charge);
  std::string templateText();
  void appendLog(const std::string& text);
  std::string newLogName();
  sms_port* port();
  // One exchange in the port's bytes; false when the port cannot be opened.
  bool exchange(const std::string& command, std::string& answer);

  std::weak_ptr<xb::Object> host_;
  std::string logPath_;
};

// Registers the classes "sms" and "mytepl" and the routines "e_zruszn" and
// "emptydat" (unless routines of those names exist); safe to call again.
void registerSms();

}  // namespace trav

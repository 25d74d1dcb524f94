#include "backup/driven.h"

#include "xbase/os/files.h"

namespace trav {

XB_DEFINE_CLASS(driven, xb::Object, b) {
  using T = driven;
  b.prop("ldrives", &T::ldrives).prop("lcidisketa", &T::lcidisketa).prop("llokaldisk", &T::llokaldisk);
  b.prop("lsietdisk", &T::lsietdisk).prop("lcicdrom", &T::lcicdrom).prop("llendisketa", &T::llendisketa);
  b.prop("lnetdir", &T::lnetdir).prop("lemail", &T::lemail).prop("lftp", &T::lftp).prop("lsql", &T::lsql);
  b.prop("defadrive", &T::defadrive).prop("value", &T::Value);
  b.prop("vdrive", std::function<xb::Value(const T&)>([](const T& o) { return xb::Value::character(o.vdrive); }),
         std::function<void(T&, const xb::Value&)>(
             [](T& o, const xb::Value& v) { o.vdrive_assign(v.isText() ? v.str() : std::string()); }));
  b.method("naplnlist", [](T& o, std::vector<xb::Value>&) {
    o.naplnlist();
    return xb::Value::logical(true);
  });
  b.method("zmenahodnoty", [](T& o, std::vector<xb::Value>&) {
    o.zmenahodnoty();
    return xb::Value::logical(true);
  });
}

void driven::naplnlist() {
  items.clear();
  using xb::os::DriveType;
  if (ldrives) {
    // The runtime's "removable" drive is what the drive-type query calls a
    // floppy; network drives share the removable row of the table.
    for (const auto& d : xb::os::drives()) {
      std::string l(1, d.letter);
      switch (d.type) {
        case DriveType::Removable:
          if (lcidisketa) items.push_back({" " + l + ": výmenný disk", l, "drive_fddxp.bmp"});
          break;
        case DriveType::Fixed:
          if (llokaldisk && !llendisketa) {
            items.push_back({" " + l + ": lokálny disk", l, "drive_hddxp.bmp"});
            if (l == "D") defadrive = "D";
          }
          break;
        case DriveType::Network:
          if (lsietdisk && !llendisketa) items.push_back({" " + l + ": sieťový disk", l, "drive_netxp.bmp"});
          break;
        case DriveType::CdRom:
          if (lcicdrom && !llendisketa) items.push_back({" " + l + ": CD ROM", l, "drive_cdxp.bmp"});
          break;
      }
    }
  } else {
    if (lcidisketa) items.push_back({" Výmenný disk", "Disketa_", "drive_fddxp.bmp"});
    if (lsietdisk) items.push_back({" Sieťová aplikácia", "HDISK_", "drive_netxp.bmp"});
  }
  if (lnetdir) items.push_back({ldrives ? " ... vybraná zložka" : " Vybraná zložka", "DIR_", "drive_dirnet.bmp"});
  if (lemail) items.push_back({" Elektronická pošta", "Internet_", "send.bmp"});
  if (!ldrives && lftp) items.push_back({" FTP", "FTP_", "internet.bmp"});
  if (!ldrives && lsql) items.push_back({" SQL databáza", "SQL_", "externaldatabase.bmp"});
  if (Value.empty()) Value = defadrive;
}

void driven::Init() {
  if (defadrive.empty()) defadrive = std::string(1, xb::os::fileContext().currentDrive);
  vdrive = defadrive;
  naplnlist();
}

bool driven::InteractiveChange(size_t index) {
  if (index < 1 || index > items.size()) return false;
  Value = items[index - 1].value;
  vdrive_assign(Value);
  return true;
}

void driven::vdrive_assign(const std::string& v) {
  vdrive = v;
  zmenahodnoty();
}

void driven::zmenahodnoty() {
  if (onzmena) onzmena(*this);
}

std::string driven::selectedPicture() const {
  for (const auto& i : items)
    if (i.value == Value) return i.picture;
  return {};
}

void registerDriven() {
  if (!xb::classRegistered("driven")) xb::registerClass<driven>("driven");
}

}  // namespace trav

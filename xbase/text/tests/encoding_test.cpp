#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "xbase/text/codepage.h"
#include "xbase/text/encoding.h"
#include "xbase/value/runtime.h"

using namespace xb;

TEST(Encoding, Base64) {
  struct Case {
    std::string plain, coded;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}, {"Načítanie", "TmHEjcOtdGFuaWU="},
  };
  for (auto& c : cases) {
    EXPECT_EQ(base64Encode(c.plain), c.coded);
    auto d = base64Decode(c.coded);
    ASSERT_TRUE(d.has_value()) << c.coded;
    EXPECT_EQ(*d, c.plain);
  }
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy").value_or("?"), "foobar");
  EXPECT_EQ(base64Decode("Zm9vYg").value_or("?"), "foob");
  EXPECT_FALSE(base64Decode("Zm9*").has_value());
  EXPECT_FALSE(base64Decode("Zg==Zg==").has_value());
  EXPECT_FALSE(base64Decode("Z").has_value());
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(base64Decode(base64Encode(all)).value_or(""), all);
}

TEST(Encoding, Url) {
  RuntimeScope rs;
  EXPECT_EQ(urlEncode("a b&c=č~"), "a%20b%26c%3D%C4%8D~");
  EXPECT_EQ(urlEncode("a b+c", true), "a+b%2Bc");
  EXPECT_EQ(urlDecode("a%20b%26c%3D%C4%8D~"), "a b&c=č~");
  EXPECT_EQ(urlDecode("a+b%2Bc", true), "a b+c");
  EXPECT_EQ(urlDecode("a+b"), "a+b");
  EXPECT_EQ(urlDecode("100%"), "100%");
  EXPECT_EQ(urlDecode("%zz%4"), "%zz%4");
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(urlDecode(urlEncode(all)), all);
  EXPECT_EQ(urlDecode(urlEncode(all, true), true), all);
}

TEST(Codepage, Kamenicky) {
  RuntimeScope rs;
  EXPECT_TRUE(codepageSupported(895));
  struct Case {
    const char* utf8;
    const char* bytes;
  } cases[] = {
      {"Č", "\x80"}, {"č", "\x87"}, {"Š", "\x9b"}, {"š", "\xa8"}, {"ž", "\x91"}, {"Ž", "\x92"},
      {"ľ", "\x8c"}, {"Ľ", "\x9c"}, {"ô", "\x93"}, {"Ô", "\xa7"}, {"ä", "\x84"}, {"ň", "\xa4"},
      {"ř", "\xa9"}, {"ů", "\x96"}, {"§", "\xad"}, {"═", "\xcd"}, {"ß", "\xe1"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(fromUtf8(c.utf8, 895), c.bytes) << c.utf8;
    EXPECT_EQ(toUtf8(c.bytes, 895), c.utf8) << c.utf8;
  }
  EXPECT_EQ(fromUtf8("Ç€", 895), "??");  // 437's letters it replaced, and what DOS never had
}

TEST(Codepage, RoundTripEveryPrintableCharacter) {
  RuntimeScope rs;
  for (int cp : {1250, 852, 437, 895}) {
    std::string bytes, expect;
    for (int b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      if (codepageChar(uint8_t(b), cp) == 0xFFFD) continue;
      bytes += char(b);
    }
    std::string utf8 = toUtf8(bytes, cp);
    EXPECT_EQ(fromUtf8(utf8, cp), bytes) << cp;
    // One character per byte, all distinct.
    size_t pos = 0, n = 0;
    std::u32string seen;
    while (pos < utf8.size()) {
      char32_t c = utf8Next(utf8, pos);
      EXPECT_EQ(seen.find(c), std::u32string::npos) << cp << " repeats U+" << std::hex << unsigned(c);
      seen += c;
      ++n;
    }
    EXPECT_EQ(n, bytes.size()) << cp;
  }
  EXPECT_EQ(fromUtf8("日本 ok", 1250), "?? ok");
  EXPECT_EQ(fromUtf8("\xc4", 1250), "?");  // a cut sequence
  EXPECT_EQ(toUtf8("\x81", 1250), "?");
}

TEST(Codepage, AgreesWithAnIndependentDecoder) {
  RuntimeScope rs;
  // Debian's Python codecs decode the same bytes to the same text.
  const char* py = "/usr/bin/python3";
  if (FILE* f = std::fopen(py, "r")) std::fclose(f);
  else GTEST_SKIP() << "no " << py;
  std::string bytes;
  for (int b = 0x80; b < 0x100; ++b) bytes += char(b);
  for (int cp : {1250, 852, 437, 1252}) {
    std::string cmd = std::string(py) +
                      " -c \"import sys; sys.stdout.buffer.write(bytes(range(128,256)).decode('cp" +
                      std::to_string(cp) + "', 'replace').replace(chr(0xFFFD), '?').encode('utf-8'))\"";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << cmd;
    EXPECT_EQ(toUtf8(bytes, cp), out) << cp;
  }
}

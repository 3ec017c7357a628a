#pragma once

// The faults of the fault matrix that a server, a network or an archive can cause, for fault_test.cpp and for
// the soak test. The others are in fault_test.cpp.

#include "samples.hpp"
#include "stand_in.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace caprion::test {

using stand_in::Answer;
using stand_in::ZipOptions;
using stand_in::ZipWriter;
using Fault = Answer::Fault;
using namespace std::string_literals;
using namespace std::chrono_literals;

/// One fault. BODY in the answer is replaced by the right body.
struct Row {
  const char* what;
  Answer answer{.body = "BODY"};
  std::string search{};          ///< how each line of a search's reports begins; empty for no search
  std::string download{};        ///< the same for a download
  Changes changes{};             ///< to the record
  std::string content{};         ///< of the subtitle's folder afterwards; empty for any
  std::string host{};            ///< the argument of process_under_test; empty to use this process
  std::string prepare = "true";  ///< a shell command, run in the temporary folder; may change HOST
  std::string folder = "ROOT";   ///< TMPDIR
};

/// Expected report: the record, or the renamed subtitle.
inline const std::string good = "good";
/// Expected report: a time-out. Rows that expect it wait only 300 ms.
inline const std::string timedOut = "NSURLErrorDomain -1001 The request timed out";

inline const std::string goodList = "[" + record() + "]";
inline const std::string goodArchive = zip({"film.srt"});

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

/// The answer of the row's service, where `body` is the right one. A redirect to good.test leads to that.
inline Answer answerTo(const stand_in::Request& request, const Row& row, const std::string& body) {
  if (!request.header("Authorization").empty()) return {.body = "a user"};
  if (request.host == "good.test") return {.body = body};
  Answer answer = row.answer;
  answer.body = replaced(answer.body, "BODY", body);
  return answer;
}

/// Whether a line of the reports begins as expected.
inline bool isExpected(const std::string& report, const std::string& beginning, bool isSearch) {
  const std::string whole = isSearch ? "1 record" : "42/film.eng.srt";
  return beginning == good ? report == whole : report.starts_with(beginning);
}

inline std::string url(int code, const std::string& description) {
  return "NSURLErrorDomain " + std::to_string(code) + " " + description;
}
inline std::string posix(int code) { return "NSPOSIXErrorDomain " + std::to_string(code) + " "; }
inline std::string then(const std::string& first, const std::string& next) { return first + '\n' + next; }
inline std::string twice(const std::string& line) { return then(line, line); }

inline const std::string noList = "org.caprion.answer 0 ";
inline const std::string notFound = " 0 No subtitle file found in the zip archive. [";
inline const std::string onlyArchive = notFound + "archive.zip ]";
inline const std::string lost = url(-1005, "The connection to the server was lost");
inline const std::string noConnection = url(-1004, "Could not connect to the server");
inline const std::string notHTTP = url(-1017, "The server's answer is not HTTP");
inline const std::string undecodable = url(-1016, "The encoding of the server's answer could not be undone");
inline const std::string tooLarge = url(-1103, "The server's answer is too large");
inline const std::string unsupported = url(-1002, "The URL is of a kind that is not supported");
inline const std::string badURL = url(-1000, "The URL is malformed");
inline const std::string noTLS = url(-1200, "A secure connection to the server could not be made");
inline const std::string untrusted = url(-1202, "The server's certificate cannot be trusted");
inline const std::string expired = url(-1201, "The server's certificate has expired");
inline const std::string early = url(-1204, "The server's certificate is not valid yet");
inline const std::string noName = url(-1003, "The server's host name could not be found");
inline const std::string none = "0 record";
inline const std::string stranger = url(-1203, "The server's certificate is signed by an unknown authority");

/// An answer that is sent as it is, including its head.
inline Answer raw(const std::string& bytes) { return {.body = bytes, .fault = Fault::garbage}; }
inline Answer withHead(const std::string& head, const std::string& body = "BODY") {
  return raw("HTTP/1.1 200 OK\r\n" + head + "\r\n\r\n" + body);
}
/// The compressed text: gzip by default, or the format that `window` means to zlib.
inline std::string gzip(std::string text, int window = 16 + 15) {
  z_stream stream{};
  ::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY);
  std::string packed(text.size() + 1'000, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(text.data());
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  ::deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  ::deflateEnd(&stream);
  return packed;
}

/// A gzip member with this many empty stored blocks.
inline std::string hollow(std::size_t blocks) {
  const std::string member = gzip(""), block = "\0\0\0\xFF\xFF"s;
  return member.substr(0, 10) + repeated(block, blocks * block.size()) + member.substr(10);
}

inline Answer redirect(const std::string& to) { return {.status = 302, .headers = {{"Location", to}}}; }

inline std::string made(const std::function<void(ZipWriter&)>& fill) {
  ZipWriter writer;
  fill(writer);
  return writer.finish();
}
inline std::string archiveOf(const std::string& name, const std::string& content, const ZipOptions& options) {
  return made([&](auto& writer) { writer.add(name, content, options); });
}

inline std::string inFolder(unsigned folderMode, unsigned mode) {
  return made([=](auto& writer) {
    writer.addFolder("a/", folderMode);
    writer.add("a/film.srt", "x", {.mode = mode});
  });
}

inline std::string littleEndian(std::uint64_t value, std::size_t size) {
  std::string bytes;
  for (; size > 0; --size, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}

/// The archive, whose directory gives this size for each file.
inline std::string promising(std::uint64_t size, std::string archive) {
  for (std::size_t at = 0; (at = archive.find("PK\1\2", at)) != std::string::npos; ++at)
    archive.replace(at + 24, 4, littleEndian(size, 4));
  return archive;
}

/// The archive with the end records of a large archive (zip64).
inline std::string inLongForm(std::string archive) {
  const std::size_t end = archive.size() - 22;
  const std::string length = archive.substr(end + 12, 4) + std::string(4, '\0');
  const std::string longEnd = "PK\6\6" + littleEndian(44, 36) + length + std::string(8, '\0') + "PK\6\7" +
                              littleEndian(0, 4) + littleEndian(end, 8) + littleEndian(1, 4);
  return archive.replace(end + 12, 4, "\xFF\xFF\xFF\xFF").insert(end, longEnd);
}

/// An archive of this many files of zeros; the last is the subtitle.
inline std::string madeOf(std::uint64_t size, int files) {
  return made([&](auto& writer) {
    while (--files > 0) writer.addZeros(std::to_string(files), size);
    writer.addZeros("film.srt", size);
  });
}

/// A gigabyte of zeros, compressed to a megabyte.
inline std::string bomb() { return madeOf(std::uint64_t{1} << 30, 1).substr(30 + std::strlen("film.srt")); }

inline std::vector<Row> faultsOfTheServer() {
  const std::string toGood = "https://good.test/", chunked = "Transfer-Encoding: chunked";
  const std::string tooMany = url(-1007, "The server redirected the request too many times");
  const auto encoded = [](const std::string& encodings, const std::string& body = "BODY") {
    return withHead("Content-Encoding: " + encodings, body);
  };
  const auto beside = [&](const std::string& body, Fault fault, const stand_in::Headers& others = {}) {
    Answer answer{.status = 302, .headers = others, .body = body, .fault = fault};
    answer.headers.emplace_back("Location", toGood);
    return answer;
  };
  const stand_in::Headers refused{{"Content-Length", "99999999999"}, {"Content-Encoding", "x"}};
  const std::string cutShort = gzip(goodList).substr(0, gzip(goodList).size() - 1);
  return {
      {"the connection is reset", {.fault = Fault::reset}, lost},
      {"closed before the answer", {.fault = Fault::close}, lost},
      {"closed in the body", {.body = "BODY", .fault = Fault::truncate}, lost, lost},
      {"closed in the head", raw("HTTP/1.1 200 OK\r\nContent-Le"), lost},
      {"byte by byte", {.body = "BODY", .fault = Fault::drip, .interval = {}}, good, good},
      {"silent", {.fault = Fault::hang}, timedOut},
      {"silent after the head", {.fault = Fault::endless}, timedOut, timedOut},
      {"not HTTP", raw("BODY"), notHTTP},
      {"endless", {.body = std::string(1 << 20, ' '), .fault = Fault::endless}, tooLarge, tooLarge},
      {"as large as may be", {.body = '[' + std::string((64u << 20) - 2, ' ') + ']'}, none, onlyArchive},
      {"announced too large", {200, {{"Content-Length", "99999999999"}}, "BODY"}, tooLarge, tooLarge},
      {"longer than announced", withHead("Content-Length: 10"), noList, onlyArchive},
      {"shorter than announced", withHead("Content-Length: 100000"), lost},
      {"a negative length", withHead("Content-Length: -1"), notHTTP},
      {"bytes behind it", {.body = "BODY", .fault = Fault::apart, .stray = "stray"}, good, good},
      {"no last chunk", withHead(chunked, "2\r\n[]\r\n"), lost},
      {"a chunk without a size", withHead(chunked, "size\r\n[]\r\n0\r\n\r\n"), lost},
      {"an unknown transfer encoding", withHead("Transfer-Encoding: x"), undecodable},
      {"not gzip", encoded("gzip"), undecodable, undecodable},
      {"gzip cut short by its trailer", encoded("gzip", cutShort), lost},
      {"two members, in capitals", encoded("X-GZIP, identity", gzip("[") + gzip("]")), none},
      {"200,000 blocks without content", encoded("gzip", hollow(200'000) + gzip("[]")), none},
      {"blocks without content and end",
       {.headers = {{"Content-Encoding", "deflate"}},
        .body = hollow(100'000).substr(10, 500'000),
        .fault = Fault::endless},
       tooLarge},
      {"something behind the gzip", encoded("gzip", gzip("[]") + "no more"), undecodable},
      {"something behind the deflate", encoded("deflate", gzip("[]", 15) + "no more"), undecodable},
      {"deflate as it is mostly sent", encoded("deflate", gzip("[]", -15)), none},
      {"deflate as it should be", encoded("deflate", gzip("[]", 15)), none},
      {"an encoding of nothing", encoded("gzip", ""), noList, onlyArchive},
      {"in two fields", encoded("gzip\r\nContent-Encoding: gzip", gzip(gzip(goodList))), undecodable},
      {"a bomb", encoded("deflate", bomb()), tooLarge, tooLarge},
      {"encoded in some way", encoded("x"), undecodable},
      {"redirected in a circle", redirect("/x"), tooMany},
      {"redirected to the good", redirect(toGood), good, good},
      {"redirected to http", redirect("http://good.test/"), unsupported, unsupported},
      {"redirected to a file", redirect("file:///etc/passwd"), unsupported},
      {"redirected to no host", redirect("https:///x"), badURL},
      {"redirected to no port", redirect("https://good.test:99999/"), badURL},
      {"redirected beside an endless body", beside(std::string(1'000, 'x'), Fault::endless), good, good},
      {"redirected and then silent", beside("", Fault::endless), good},
      {"redirected beside a body cut short", beside(std::string(1'000, 'x'), Fault::truncate), good},
      {"redirected beside what is refused elsewhere", beside("x", Fault::none, refused), good},
      {"redirected with a URL inside", redirect("https://good.test/next?u=http:///y"), good},
      {"redirected near by, with a URL inside", redirect("/next?u=http:///y"), tooMany},
      {"redirected with a user", redirect("https://user:word@good.test/"), good},
      {"redirected to an endless URL", redirect(toGood + std::string(90'000, 'x')), good},
      {"a redirect without a place", {.status = 302, .body = "BODY"}, good, good},
      {"204", {.status = 204}, "", onlyArchive},
      {"500 all the same", {.status = 500, .body = "BODY"}, "", good},
      {"hints before the answer", raw("HTTP/1.1 103 \r\nA: b\r\n\r\nHTTP/1.1 200 OK\r\n\r\nBODY"), good},
      {"hints without an answer", raw("HTTP/1.1 100 \r\n\r\n"), lost},
      {"hints without end", raw(repeated("HTTP/1.1 103 \r\nA: b\r\n\r\n", 500'000)), tooLarge},
      {"trailers without end", withHead(chunked, "0\r\n" + repeated("A: b\r\n", 300'000)), tooLarge},
      {"a head byte by byte", {200, {{"X", std::string(1'000, 'x')}}, "", Fault::drip, 5ms}, timedOut},
      {"another protocol", raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nBODY"), good},
      {"a giant field", withHead("X: " + std::string(2 << 20, 'x')), tooLarge},
      {"a head without end", {.body = "X: y\r\n", .fault = Fault::endlessHead}, tooLarge},
      {"NUL in the head", withHead("X: a\0b"s), notHTTP},
  };
}

inline std::vector<Row> faultsOfTheWayThere() {
  const auto linked = [](const char* what, const char* link, const std::string& report) {
    const char* const content = report[0] == ' ' ? "no folder" : "";
    return Row{.what = what, .download = report, .changes = {{"ZipDownloadLink", link}}, .content = content};
  };
  return {
      {"nothing listens", redirect("https://127.0.0.1:1"), noConnection},
      {"the proxy forbids it", redirect("https://forbidden.test/"), noConnection},
      {"the proxy closes", redirect("https://closed.test/"), lost},
      {"the proxy is none", redirect("https://no-proxy.test/"), lost},
      {"no TLS", redirect("https://no-tls.test/"), noTLS},
      {"TLS cut short", redirect("https://cut.test/"), noTLS},
      {"TLS that never begins", redirect("https://silent.test/"), timedOut},
      {"another's certificate", redirect("https://wrong-name.test/"), untrusted},
      {"an old certificate", redirect("https://expired.test/"), expired},
      {"a certificate to be", redirect("https://early.test/"), early},
      {"signed by itself", redirect("https://untrusted.test/"), stranger},
      {"signed by a stranger", redirect("https://other-authority.test/"), stranger, stranger},
      linked("no link", "null", " 0 No zip download link available"),
      linked("no URL", R"("a b")", " 0 Cannot create URL from zipDownloadLink"),
      linked("a file", R"("file:///etc/passwd")", unsupported),
      linked("no scheme", R"("a/b")", unsupported),
      linked("no host", R"("https:///x")", badURL),
      linked("http", R"("http://dl.test/42")", good),
      linked("in capitals", R"("HTTPS://DL.test/42")", good),
  };
}

inline std::vector<Row> faultsOfTheArchive() {
  const std::string whole = zip({"a.txt", "film.srt"}), gigabyte = madeOf(std::uint64_t{1} << 30, 1);
  const std::string gigabytes = madeOf(200u << 20, 24), front(1'000, 'x');
  const std::string one = "archive.zip film.eng.srt", failed = "archive.zip film.srt";
  const std::string moreThanAGigabyte = posix(EFBIG) + "42/archive.zip: it unpacks to more than 1 GiB";
  const std::string tooManyFiles = posix(EFBIG) + "42/archive.zip: it holds more than 10,000 files";
  const std::string missing = " 0 The unzipped subtitle file doesn't exist";
  const std::string slashes = "film...%2F..%2F\xC3\xA4.%2F%00";
  const std::string closedTarget = made([](auto& z) {
    z.add("a/text", "x", {.mode = 0});
    z.addSymlink("film.srt", "a/text");
  });
  const std::string thousands = made([](auto& z) {
    for (int i = 0; i <= 10'000; ++i) z.add(std::to_string(i), "");
  });
  const auto row = [](const char* what, const std::string& archive, const std::string& report,
                      const std::string& content = "", const Changes& changes = {}) {
    return Row{what, {.body = archive}, "", report, changes, content};
  };
  const auto named = [](const std::string& name) { return texts("SubFileName", {name}); };
  return {
      row("no archive", "<html>", onlyArchive, "archive.zip"),
      row("cut short", whole.substr(0, whole.size() - 30), onlyArchive, "archive.zip"),
      row("something around", front + goodArchive + front, good, one),
      row("encrypted", archiveOf("film.srt", "x", {.password = "x"}), onlyArchive),
      row("no subtitle", zip({"n.nfo"}), notFound, "archive.zip n.nfo"),
      row("another case", goodArchive, notFound, failed, named("film.SRT")),
      row("hidden", zip({".a/film.srt", ".film.srt"}), onlyArchive, ".a .a/film.srt .film.srt archive.zip"),
      row("a folder of that name", zip({"film.srt/"}), good, one),
      row("in folders", zip({"a/b/M.N.srt"}), "42/a/b/M.N.eng.srt", "a a/b a/b/M.N.eng.srt archive.zip"),
      row("no extension", zip({"README"}), "42/README.eng.srt", "README.eng.srt archive.zip", named("film")),
      row("a record with folders", zip({"x.txt"}), "42/x.eng.srt", "", named("a.b/film.txt/")),
      row("the archive itself", "x", "42/archive.eng.srt", "archive.eng.srt", named("x.zip")),
      row("an archive inside", zip({"archive.zip", "film.srt"}), good, one),
      row("the name is taken", zip({"x.a", "x.eng.srt"}), posix(EEXIST) + "42/x.eng.srt: File exists",
          "archive.zip x.a x.eng.srt", named("x.a")),
      row("the same name twice", zip({"film.srt", "film.srt"}), good, one),
      row("slashes from the record", goodArchive, "42/" + slashes, "archive.zip " + slashes,
          {{"SubLanguageID", "\"../../\xC3\x84\""}, {"SubFormat", R"("/\u0000")"}}),
      row("a link to nothing", zip({"film.srt -> ../../../outside"}), missing, failed),
      row("a link to a file of the host's", zip({"film.srt -> /etc/passwd"}), missing, failed),
      row("a link inside", zip({"a/text", "film.srt -> a/text"}), good, "a a/text " + one),
      row("through a link", zip({"x -> ../..", "x/film.srt"}), notFound, "archive.zip x"),
      row("through its own link", zip({"film.srt -> ../../kept", "film.srt"}), good, one),
      row("ways out", zip({"../film.srt", "../../film.srt", "/film.srt"}), good, one),
      row("bytes for a name", zip({"\xE9.srt"}), "42/\xE9.eng.srt", "archive.zip \xE9.eng.srt"),
      row("controls for a name", zip({"\x1B[2Ja\nb\x7F.srt"}), "42/[2Jab.eng.srt"),
      row("a name of 5,000 bytes", zip({std::string(5'000, 'x') + ".srt"}), onlyArchive),
      row("a fifo", archiveOf("film.srt", "", {.mode = S_IFIFO | 0600}), good, one),
      row("nobody may read it", archiveOf("film.srt", "x", {.mode = 0}), good, one),
      row("nobody may change its folder", inFolder(0500, 0644), "42/a/film.eng.srt"),
      row("a link to what nobody may read", closedTarget, good),
      row("thousands of files", thousands, tooManyFiles, "archive.zip"),
      row("gigabytes in large files", gigabytes, moreThanAGigabyte, "archive.zip"),
      row("gigabytes by the 64-bit extension", inLongForm(gigabytes), moreThanAGigabyte, "archive.zip"),
      row("less than it promises", promising(1'000, goodArchive), good, one),
      row("more than any file", gigabyte, posix(EFBIG)),
  };
}

}  // namespace caprion::test

// The fault matrix: what a search and a download report, once, for each fault.

#include "faults.hpp"
#include "network/url_session.hpp"
#include "platform/process.hpp"
#include "zip_writer.hpp"

#include <netdb.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <zlib.h>

#include <csignal>
#include <cstring>

#ifndef SYS_mkdir
#define SYS_mkdir SYS_mkdirat  // newer architectures have only this one
#endif

/// Makes look-ups below "direct.test" fail, and those below "slow.direct.test" block first.
static std::atomic<bool> isSlow = false;
static std::atomic<int> slowLookUps = 0;
extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** found) {
  const std::string_view host = name == nullptr ? "" : name;
  if (host.ends_with(".slow.direct.test")) {
    ++slowLookUps;
    isSlow.wait(true);
    --slowLookUps;
  }
  if (host.ends_with(".direct.test")) return EAI_NONAME;
  static const auto next = reinterpret_cast<decltype(&getaddrinfo)>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(name, service, hints, found);
}

namespace caprion::test {

using stand_in::Answer;
using stand_in::ZipOptions;
using stand_in::ZipWriter;
using Fault = Answer::Fault;
using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

std::string url(int code, const std::string& description) {
  return "NSURLErrorDomain " + std::to_string(code) + " " + description;
}
std::string posix(int code) { return "NSPOSIXErrorDomain " + std::to_string(code) + " "; }
std::string then(const std::string& first, const std::string& next) { return first + '\n' + next; }
std::string twice(const std::string& line) { return then(line, line); }

const std::string noList = "org.caprion.answer 0 ";
const std::string notFound = " 0 No subtitle file found in the zip archive. [";
const std::string onlyArchive = notFound + "archive.zip ]";
const std::string lost = url(-1005, "The connection to the server was lost");
const std::string noConnection = url(-1004, "Could not connect to the server");
const std::string notHTTP = url(-1017, "The server's answer is not HTTP");
const std::string undecodable = url(-1016, "The encoding of the server's answer could not be undone");
const std::string tooLarge = url(-1103, "The server's answer is too large");
const std::string unsupported = url(-1002, "The URL is of a kind that is not supported");
const std::string badURL = url(-1000, "The URL is malformed");
const std::string noTLS = url(-1200, "A secure connection to the server could not be made");
const std::string untrusted = url(-1202, "The server's certificate cannot be trusted");
const std::string expired = url(-1201, "The server's certificate has expired");
const std::string early = url(-1204, "The server's certificate is not valid yet");
const std::string noName = url(-1003, "The server's host name could not be found");
const std::string none = "0 record";
const std::string stranger = url(-1203, "The server's certificate is signed by an unknown authority");

/// An answer that is sent as it is, including its head.
Answer raw(const std::string& bytes) { return {.body = bytes, .fault = Fault::garbage}; }
Answer withHead(const std::string& head, const std::string& body = "BODY") {
  return raw("HTTP/1.1 200 OK\r\n" + head + "\r\n\r\n" + body);
}
/// The compressed text: gzip by default, or the format that `window` means to zlib.
std::string gzip(std::string text, int window = 16 + 15) {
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
std::string hollow(std::size_t blocks) {
  const std::string member = gzip(""), block = "\0\0\0\xFF\xFF"s;
  return member.substr(0, 10) + repeated(block, blocks * block.size()) + member.substr(10);
}

Answer redirect(const std::string& to) { return {.status = 302, .headers = {{"Location", to}}}; }

std::string made(const std::function<void(ZipWriter&)>& fill) {
  ZipWriter writer;
  fill(writer);
  return writer.finish();
}
std::string archiveOf(const std::string& name, const std::string& content, const ZipOptions& options) {
  return made([&](auto& writer) { writer.add(name, content, options); });
}

std::string inFolder(unsigned folderMode, unsigned mode) {
  return made([=](auto& writer) {
    writer.addFolder("a/", folderMode);
    writer.add("a/film.srt", "x", {.mode = mode});
  });
}

std::string littleEndian(std::uint64_t value, std::size_t size) {
  std::string bytes;
  for (; size > 0; --size, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}

/// The archive, whose directory gives this size for each file.
std::string promising(std::uint64_t size, std::string archive) {
  for (std::size_t at = 0; (at = archive.find("PK\1\2", at)) != std::string::npos; ++at)
    archive.replace(at + 24, 4, littleEndian(size, 4));
  return archive;
}

/// The archive with the end records of a large archive (zip64).
std::string inLongForm(std::string archive) {
  const std::size_t end = archive.size() - 22;
  const std::string length = archive.substr(end + 12, 4) + std::string(4, '\0');
  const std::string longEnd = "PK\6\6" + littleEndian(44, 36) + length + std::string(8, '\0') + "PK\6\7" +
                              littleEndian(0, 4) + littleEndian(end, 8) + littleEndian(1, 4);
  return archive.replace(end + 12, 4, "\xFF\xFF\xFF\xFF").insert(end, longEnd);
}

/// An archive of this many files of zeros; the last is the subtitle.
std::string madeOf(std::uint64_t size, int files) {
  return made([&](auto& writer) {
    while (--files > 0) writer.addZeros(std::to_string(files), size);
    writer.addZeros("film.srt", size);
  });
}

/// A gigabyte of zeros, compressed to a megabyte.
std::string bomb() { return madeOf(std::uint64_t{1} << 30, 1).substr(30 + std::strlen("film.srt")); }

}  // namespace

TEST(Faults, OfTheServer) {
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
  check({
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
  });
}

TEST(Faults, OfTheWayThere) {
  const auto linked = [](const char* what, const char* link, const std::string& report) {
    const char* const content = report[0] == ' ' ? "no folder" : "";
    return Row{.what = what, .download = report, .changes = {{"ZipDownloadLink", link}}, .content = content};
  };
  check({
      {"nothing listens", redirect("https://127.0.0.1:1"), noConnection},
      {"no such name", redirect("https://direct.test/"), noName},
      {"the proxy forbids it", redirect("https://forbidden.test/"), noConnection},
      {"the proxy closes", redirect("https://closed.test/"), lost},
      {"the proxy is none", redirect("https://no-proxy.test/"), lost},
      {"no TLS", redirect("https://no-tls.test/"), noTLS},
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
  });
}

TEST(Faults, OfTheArchive) {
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
  check({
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
  });
}

TEST(Faults, OfTheDisk) {
  const bool isRoot = ::geteuid() == 0;
  const auto row = [](const char* what, const char* prepare, const std::string& report,
                      const std::string& folder = "ROOT") {
    return Row{.what = what, .download = report, .prepare = prepare, .folder = folder};
  };
  const std::string notOurs = posix(EPERM) + "ROOT/Caprion: it belongs to another user";
  check({
      row("a file for the application's folder", "touch Caprion", posix(ENOTDIR) + "ROOT/Caprion"),
      row("a link for it", "ln -s / Caprion", posix(ELOOP) + "ROOT/Caprion: it is a symbolic link"),
      row("another's", "mkdir Caprion && chown 65534 Caprion || true", isRoot ? notOurs : good),
      row("open to all", "mkdir -m 7777 Caprion", good),
      row("a link for the subtitle's folder", "mkdir Caprion && ln -s .. Caprion/42", good),
      row("closed folders in it", "mkdir -p Caprion/42/a/b && chmod 0 Caprion/42/a/b Caprion/42/a", good),
      row("a temporary folder to be made", "true", "ROOT/a/b//c/Caprion/42/film.eng.srt", "ROOT/a/b//c//"),
      row("a file for it", "true", posix(ENOTDIR), "/dev/null"),
      row("one in a file", "true", posix(ENOTDIR), "/dev/null/x"),
      row("one that can't be made", "true", posix(ENOENT) + "/proc/x: ", "/proc/x/y"),
  });
}

TEST(Faults, OfTheHost) {
  const auto hosted = [](const char* what, const std::string& host, const std::string& searches,
                         const std::string& downloads, const Answer& answer = {.body = "BODY"},
                         const std::string& prepare = "true") {
    return Row{what, answer, searches, downloads, {}, "", host, prepare};
  };
  const auto refused = [](const char* what, long call, int error, const std::string& downloads,
                          const std::string& mask = "", const Answer& answer = {.body = "BODY"}) {
    const std::string host = "refuse " + std::to_string(call) + ' ' + std::to_string(error) + ' ' + mask;
    return Row{.what = what, .answer = answer, .download = downloads, .host = host};
  };
  // A copy of the program, owned by another user, who must be able to read the build's library.
  const std::string setUid =
      "install -o nobody -m 4755 " PROCESS_UNDER_TEST
      " a && HOST=$PWD/a && setpriv --reuid nobody test -r " PROCESS_UNDER_TEST " || exit 77";
  const auto diagnosis = [](const std::string& path, const std::string& why) {
    return "directoryEnumerator error at file://" + path + ":  " + path + ": " + why;
  };
  const auto denied = [&](const std::string& path, const std::string& why = ": Permission denied") {
    return then(twice(then(posix(EACCES) + path + why, notFound)), twice(diagnosis(path, why.substr(2))));
  };
  const std::string unlisted = then(posix(EIO) + "42: Input/output error", notFound);
  const std::string goneMeanwhile = diagnosis("42", "Input/output error");
  const std::string gone = "NSURLErrorDomain -100";  // -1005 or -1004, as the proxy may still be ending
  const std::string unzip = "/usr/bin/unzip: ", cutShort = posix(EFBIG) + "42/film.srt";
  const std::string noRoom = twice(posix(ENOSPC) + "42/film.srt");
  const std::string withoutName = "2 " + std::to_string(O_TMPFILE & ~O_DIRECTORY);
  const std::string ofMode0600 = "3 " + std::to_string(0600);
  const std::string text(100'000, 'x');
  const Answer noJSON{.body = "x"}, nested{.body = zip({"a/b/film.srt"})};
  const Answer encrypted{.body = archiveOf("film.srt", "x", {.password = "x"})};
  const Answer large{.body = archiveOf("film.srt", text, {.deflate = false})};
  const Answer packed{.body = archiveOf("film.srt", text, {})};
  std::vector<Row> rows{
      hosted("an ordinary one", "plain", twice(good), twice(good)),
      hosted("one that ignores and blocks all", "hostile", twice(good), twice(good)),
      hosted("an output that is closed", "hostile", twice(noList), "", noJSON),
      hosted("no error output alone", "without error output", twice(good), twice(good)),
      hosted("unreadable folders", "plain", "", denied("42/a"), {.body = inFolder(0, 0)}),
      hosted("folders that show names alone", "plain", "", denied("42/a/film.srt"),
             {.body = inFolder(0444, 0444)}),
      hosted("a terminal to ask at", "on a terminal", "", twice(onlyArchive), encrypted),
      hosted("an output that is full", "full output", twice(noList), "", noJSON),
      hosted("an output that nobody reads", "broken output", twice(noList), "", noJSON),
      hosted("the proxy ends", "bereft of its proxy", then(lost, gone), then(lost, gone),
             {.fault = Fault::hang}),
      hosted("no descriptors", "descriptors 0", then(posix(EMFILE), good), then(posix(EMFILE), good)),
      hosted("no threads", "no threads", then(posix(EAGAIN), good), then(posix(EAGAIN), good)),
      hosted("no processes", "no processes", twice(good), then(posix(EAGAIN) + unzip, good)),
      hosted("little memory", "little memory", then(posix(ENOMEM), good), ""),
      hosted("no large files", "small files", "", then(posix(EFBIG), good), large),
      hosted("no large files once unpacked", "small files", "", then(cutShort, good), packed),
      hosted("the same, unseen", "small files, ignoring its children", "", then(cutShort, good), packed),
      hosted("a full disk", "full disk", "", twice(posix(ENOSPC)), large),
      hosted("a disk that is full once unpacked", "full disk", "", noRoom, packed),
      hosted("the same, unseen", "full disk, ignoring its children", "", noRoom, packed),
      hosted("a umask that takes all", "plain", "", twice("42/a/b/film.eng.srt"), nested, "umask 0777"),
      hosted("a child of fork()", "forked", twice(posix(ECHILD)), twice(posix(ECHILD))),
      hosted("while it exits", "at exit", then(twice(good), posix(ECANCELED)),
             then(twice(good), posix(ECANCELED))),
      hosted("a set-uid one, which obeys no variable", "set-uid", twice(noName),
             twice(posix(EACCES) + "/nonexistent: "), {}, setUid),
      hosted("one that would give secrets away", "set-uid", twice(posix(EPERM)), "", {},
             "export SSLKEYLOGFILE=$PWD/b && " + setUid),
      refused("no unzip", SYS_execve, ENOENT, twice(posix(ENOENT) + unzip)),
      refused("an unzip that can't be limited", SYS_prlimit64, EPERM, twice(posix(EPERM) + unzip)),
      refused("no descriptors of processes", SYS_pidfd_open, ENOSYS, twice(good)),
      refused("no files without names", SYS_openat, EOPNOTSUPP, twice(good), withoutName),
      refused("no files without names, and an answer cut short", SYS_openat, EOPNOTSUPP, twice(lost),
              withoutName, {.body = "BODY", .fault = Fault::truncate}),
      refused("no new files", SYS_openat, EDQUOT, twice(posix(EDQUOT) + "42: "), ofMode0600),
      refused("no safe renaming", SYS_renameat2, ENOSYS, twice(good)),
      refused("no locks", SYS_flock, ENOLCK, twice(posix(ENOLCK))),
      refused("folders that can't be read to their end", SYS_getdents64, EIO,
              then(unlisted, then(posix(EEXIST) + "42/archive.zip", goneMeanwhile))),
      refused("a disk to be read only", SYS_mkdir, EROFS, twice(posix(EROFS))),
  };
  for (int count = 1; count < 10; ++count) {  // any error will do, but only one report
    const std::string host = "descriptors " + std::to_string(count);
    rows.push_back(hosted("few descriptors", host, then("", good), then("", good)));
  }
  check(rows);
}

TEST(Faults, AnOrphanedUnzipKeepsItsFolder) {
  const TemporaryFolder root;
  const auto lines = reportsOfProcess({.what = "", .host = "dies"}, false, root.path);
  ASSERT_EQ(lines.size(), 1u);
  const int folder = ::open((root.path / "Caprion/42").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ASSERT_EQ(::kill(std::stoi(lines[0]), SIGKILL), 0);
  EXPECT_EQ(::flock(folder, LOCK_EX), 0);
  ::close(folder);
}

TEST(Faults, AProgramIsHeldToItsLimits) {
  rlimit before{};
  ::getrlimit(RLIMIT_CORE, &before);
  const rlimit highest{before.rlim_max, before.rlim_max};
  ::setrlimit(RLIMIT_CORE, &highest);
  const mode_t umaskBefore = ::umask(0777);
  // The limits are lowered only after the program has started.
  const std::string limited = "[ $(ulimit -c) = 0 ] && [ $(ulimit -t) = 60 ] && [ $(umask) = 0077 ]";
  const auto failed = [](int error) { return posix(error) + "/bin/sh: "; };
  const struct {
    std::string script, outcome;
    std::chrono::seconds timeLimit = 60s;
    bool isStopped = false;
  } cases[] = {
      {"for i in $(seq 1000); do " + limited + " && exit 3; sleep 0.01; done", "3"},
      {"kill $$", "143"},
      {"sleep 600", failed(ETIMEDOUT), 0s},
      {"while :; do echo x; done", failed(EFBIG)},
      {"sleep 600", failed(ECANCELED), 60s, true},
  };
  for (const auto& c : cases) {
    std::stop_source stop;
    if (c.isStopped) stop.request_stop();
    const Process shell{"/bin/sh", {"-c", c.script}, 0, 1'000'000, c.timeLimit};
    const auto status = shell.run(stop.get_token());
    const std::string outcome = status ? std::to_string(status->value_or(-1)) : line(status.error());
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.script << ": " << outcome;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  }
  ::umask(umaskBefore);
  ::setrlimit(RLIMIT_CORE, &before);
}

TEST(Faults, CancelledLookUpsLeaveFewThreads) {
  service().setHandler(always({.body = goodList}));
  (void)search({});
  isSlow = true;
  constexpr int searches = 100;
  std::latch all(searches);
  for (int i = 0; i < searches; ++i) {
    const auto task = URLSession::shared().dataTask(
        URLRequest{*URL::fromString("https://x.slow.direct.test/"), 60s}, [&](auto, auto, const auto& error) {
          EXPECT_EQ(error->code(), -999);
          all.count_down();
        });
    task->resume();
    (void)search({});  // after this, the task looks up the name, or waits for its turn
    task->cancel();
  }
  all.wait();
  EXPECT_GT(slowLookUps, 0);
  EXPECT_LE(slowLookUps, 6);
  isSlow = false;
  isSlow.notify_all();
  while (slowLookUps > 0) std::this_thread::yield();
}

}  // namespace caprion::test

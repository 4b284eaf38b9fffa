/*
 * Implements the frimtable subcommands that create, inspect, fill and verify a container file and
 * read the tables inside it. RunFrimtable picks a handler by the first argument, Parse turns the
 * rest into Options, and each handler opens the container or its table database and writes through
 * the Console streams. Any error a handler can describe is thrown as a Failure carrying one
 * message and an exit code, which RunFrimtable writes as a single "frimtable:" line on standard
 * error. Passwords come one line at a time from standard input or from the console prompt. The
 * order in which handlers call ReadPassword therefore decides which line belongs to the container
 * and which to each table.
 */
#include "tools/frimtable_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <iostream>
#include <sstream>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/platform/system.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/database_file_mode.h"
#include "engine/storage/directory.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"
#include "tools/frimtable_sql.h"
#include "tools/frimtable_sql_text.h"
#include "tools/frimtable_table_format.h"
#include "tools/frimtable_tables.h"

namespace frim::tool {
namespace {

// Put and Get copy through a buffer of this many bytes, 1 MiB.
constexpr size_t kCopyChunk = 1 << 20;
// Open mode for the commands that change a container.
constexpr uint16_t kWriteMode = kModeReadWrite | kModeExclusive;

// A failure that ends the command with one line on stderr.
struct Failure {
  std::string message;
  // 1 for a failed operation; usage errors such as a bad option, command or argument count use 2.
  int code = 1;
};

struct Options {
  std::vector<std::string> positional;
  bool password_stdin = false;
  bool encrypt = false;
  bool with_password = false;  // dump --format sql may write a table's password
  // Defaults: create makes a large container, and dump writes CSV.
  std::string mode = "large";
  std::string format = "csv";
};

// Index 0 is the command, so scanning starts at 1, and options may come before, between or after
// positional arguments. A value option takes the next argument whatever it looks like, or the text
// after "=", so "--mode=compact" and "--mode compact" match. A lone "-" is positional, and any
// other unlisted argument starting with "-", such as "--password", ends the command with code 2.
Options Parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password-stdin") {
      o.password_stdin = true;
    } else if (a == "--encrypt") {
      o.encrypt = true;
    } else if (a == "--with-password") {
      o.with_password = true;
    } else if (a == "--mode") {
      if (i + 1 >= args.size()) throw Failure{"--mode needs a value: compact, normal or large", 2};
      o.mode = args[++i];
    } else if (a.rfind("--mode=", 0) == 0) {
      o.mode = a.substr(7);
    } else if (a == "--format") {
      if (i + 1 >= args.size()) throw Failure{"--format needs a value: csv or json", 2};
      o.format = args[++i];
    } else if (a.rfind("--format=", 0) == 0) {
      o.format = a.substr(9);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw Failure{"unknown option " + a + " (see frimtable --help)", 2};
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// Only the count of positional arguments is checked, with both bounds inclusive; usage is the text
// after "usage: frimtable ".
void Expect(const Options& o, size_t least, size_t most, const std::string& usage) {
  if (o.positional.size() < least || o.positional.size() > most) {
    throw Failure{"usage: frimtable " + usage, 2};
  }
}

// Checks a name inside a container: components separated by / or \, none
// empty, none "." or "..". A part longer than a directory item holds is cut
// as the container cuts it, and the tool says so.
std::string ContainerName(const std::string& name, std::ostream* notes = nullptr) {
  if (name.empty()) throw Failure{"an empty name cannot be stored"};
  std::string normal;
  size_t begin = 0;
  // Each pass takes one part and moves begin past its separator, so after the last part begin is
  // name.size() + 1 and the loop stops. A trailing separator leaves begin equal to name.size(), so
  // one more empty part is read and rejected; leading and doubled separators are rejected the same
  // way.
  while (begin <= name.size()) {
    size_t end = name.find_first_of("/\\", begin);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(begin, end - begin);
    if (part.empty() || part == "." || part == "..") {
      throw Failure{"invalid name \"" + name + "\": empty, \".\" and \"..\" parts are not allowed"};
    }
    if (part.size() > kMaxNameLength) {
      // The cut part replaces the whole part, so a later lookup with the same overlong name
      // normalizes to the same stored name.
      const std::string cut = CutName(part);
      if (notes) {
        *notes << "frimtable: a name part is longer than " << kMaxNameLength << " bytes; it is stored as \"" << cut
               << "\"\n";
      }
      normal += (normal.empty() ? "" : "\\") + cut;
      begin = end + 1;
      continue;
    }
    normal += (normal.empty() ? "" : "\\") + part;
    begin = end + 1;
  }
  return normal;
}

// file is used only in messages, so callers also pass a table's description. With --password-stdin
// each call consumes exactly one line, and a carriage return left by CRLF input is dropped.
// Otherwise the console prompt is used; if there is none or it returns false, the command fails
// and points to --password-stdin.
std::string ReadPassword(const std::string& file, const Options& o, Console& console) {
  std::string password;
  if (o.password_stdin) {
    if (!std::getline(console.in, password)) throw Failure{"no password on standard input"};
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
  }
  if (!console.ask_password || !console.ask_password("Password for " + file + ": ", password)) {
    throw Failure{file + " is encrypted: give its password with --password-stdin"};
  }
  return password;
}

// Existence is checked first, so a missing file gives "no such file" and not an error from the
// container library.
bool Encrypted(const std::string& file) {
  if (!FileExists(file)) throw Failure{"no such file: " + file};
  return TFSingleFileSystem::IsEncrypted(file);
}

std::unique_ptr<TFSingleFileSystem> OpenContainer(const std::string& file, uint16_t mode, const Options& o,
                                                  Console& console) {
  // An unencrypted container reads no password, so no line of standard input is used up.
  const std::string password = Encrypted(file) ? ReadPassword(file, o, console) : std::string();
  try {
    return std::make_unique<TFSingleFileSystem>(file, TFSFSHugeFile::kAutomaticPartSize, 8, 4096, "", "",
                                                password, false, mode);
  } catch (const Exception& e) {
    // Only the library's wrong-password message becomes a one-line Failure; any other error is
    // rethrown unchanged for RunFrimtable to report.
    if (e.Message().find("invalid password specified") != std::string::npos) {
      throw Failure{"wrong password for " + file};
    }
    throw;
  }
}

// Every live file below a folder, with its path and size.
void ListFiles(TFSingleFileSystem& fs, int32_t folder, const std::string& prefix,
               std::map<std::string, int64_t>& files) {
  // Recurses into each folder with the path so far plus "/". Folders themselves are never added,
  // so an empty folder does not show. The std::map keeps paths in byte order, which is the order
  // ls prints.
  TDIRManager& dir = fs.Directory();
  for (int32_t index : dir.ItemsInFolder(folder)) {
    const TDirItem& item = dir.ReadItem(index);
    const std::string path = prefix + item.Name;
    if (item.IsFolder) {
      ListFiles(fs, index, path + "/", files);
    } else {
      files[path] = item.Size;
    }
  }
}

// The page-size classes by the names the tool gives them.
struct ModeName {
  const char* name;
  TDatabaseFileMode mode;
};
// Create looks a class up by name; Info finds the name from the header's page size and extent page
// count.
constexpr ModeName kModeNames[] = {{"compact", dfmCompact}, {"normal", dfmNormal}, {"large", dfmLarge}};

int Create(const Options& o, Console& console) {
  Expect(o, 1, 1, "create FILE [--mode compact|normal|large] [--password-stdin | --encrypt]");
  const std::string& file = o.positional[0];
  // The mode is checked before the file, so an unknown mode ends with code 2 even when FILE
  // exists.
  const auto named = std::find_if(std::begin(kModeNames), std::end(kModeNames),
                                  [&](const ModeName& m) { return o.mode == m.name; });
  if (named == std::end(kModeNames)) {
    throw Failure{"unknown mode \"" + o.mode + "\": use compact, normal or large", 2};
  }
  const TPageSizeClass size_class = PageSizeClassOf(named->mode);
  const int32_t extent_pages = size_class.ExtentPageCount, page_size = size_class.PageSize;
  // An existing file is refused so create never overwrites a container.
  if (FileExists(file)) throw Failure{file + " already exists"};
  std::string password;
  // --password-stdin reads the password line and --encrypt prompts for it; with neither, the
  // container has no password.
  if (o.password_stdin || o.encrypt) {
    password = ReadPassword(file, o, console);
    if (password.empty()) throw Failure{"the password is empty"};
    if (password.size() > kMaxPasswordLength) {
      throw Failure{"the password is longer than " + std::to_string(kMaxPasswordLength) + " bytes"};
    }
    // Only a prompted password is asked for twice. ReadPassword has already failed if there is no
    // prompt, so ask_password is set here.
    if (!o.password_stdin) {
      std::string again;
      if (!console.ask_password("Repeat the password: ", again) || again != password) {
        throw Failure{"the passwords do not match"};
      }
    }
  }
  // Constructing with kCreateMode writes the new container; fs closes it when it leaves scope.
  TFSingleFileSystem fs(file, TFSFSHugeFile::kAutomaticPartSize, extent_pages, page_size, "", "", password,
                        false, kCreateMode);
  return 0;
}

int Info(const Options& o, Console& console) {
  Expect(o, 1, 1, "info FILE");
  const std::string& file = o.positional[0];
  if (!FileExists(file)) throw Failure{"no such file: " + file};
  // The header needs no password.
  TPageFileManager pf(file, TFSFSHugeFile::kAutomaticPartSize, 8, 4096, false, "", "", "", kModeReadOnly);
  const ContainerHeader& h = pf.Header();
  // The page-size class a container was created with, told by its sizes.
  std::string size_class = "custom";
  for (const ModeName& m : kModeNames) {
    const TPageSizeClass sizes = PageSizeClassOf(m.mode);
    if (h.PageSize() == sizes.PageSize && h.ExtentPageCount() == sizes.ExtentPageCount) size_class = m.name;
  }
  console.out << "mode: " << size_class << "\n"
              << "page size: " << h.PageSize() << "\n"
              << "extent page count: " << h.ExtentPageCount() << "\n"
              << "page count: " << h.PageCount() << "\n"
              << "directory item count: " << h.DirItemCount() << "\n"
              << "encrypted: " << (pf.Encrypted() ? "yes" : "no") << "\n"
              << "directory page count: " << h.DirPageCount() << "\n"
              << "file size: " << pf.Stream().Size() + TFSFSHugeFile::kPartHeaderSize << "\n";
  return 0;
}

int Ls(const Options& o, Console& console) {
  Expect(o, 1, 1, "ls FILE [--password-stdin]");
  auto fs = OpenContainer(o.positional[0], kModeReadOnly, o, console);
  std::map<std::string, int64_t> files;
  ListFiles(*fs, kRootFolder, "", files);
  // One "SIZE NAME" line per file, such as "10 small.bin".
  for (const auto& [name, size] : files) console.out << size << " " << name << "\n";
  return 0;
}

int Put(const Options& o, Console& console) {
  Expect(o, 2, 3, "put FILE SOURCE [NAME] [--password-stdin]");
  const std::string& source = o.positional[1];
  // With no NAME the stored name is the source's last /-separated part; a backslash in SOURCE is
  // kept here, but ContainerName then splits on it.
  std::string name = o.positional.size() == 3 ? o.positional[2] : source;
  if (o.positional.size() == 2) {
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
  }
  // The name is normalized before anything is opened, so an invalid name fails without reading a
  // password; a note about a cut part goes to standard error.
  name = ContainerName(name, &console.err);
  PlatformFile in;
  // The source is opened before the container, so an unreadable source is reported without
  // consuming a password line.
  if (!in.Open(source, FileAccess::kRead, FileShare::kShared, FileCreation::kOpenExisting)) {
    throw Failure{"cannot read " + source};
  }
  auto fs = OpenContainer(o.positional[0], kWriteMode, o, console);
  std::string folder, last;
  // Missing parent folders are created; the message blames a file that already uses a folder's
  // name.
  if (SplitPath(name, folder, last) && !folder.empty() && !fs->ForceDirectories(folder)) {
    throw Failure{"cannot make the folder \"" + folder + "\" (a file of that name?)"};
  }
  // A folder of that name cannot be replaced by a file.
  if (fs->Directory().Resolve(name) >= 0 && fs->Directory().ReadItem(fs->Directory().Resolve(name)).IsFolder) {
    throw Failure{"\"" + name + "\" is a folder"};
  }
  const int32_t h = fs->FileOpen(name, kCreateMode);
  if (h < 0) throw Failure{"cannot create \"" + name + "\" in " + o.positional[0]};
  std::vector<uint8_t> buffer(kCopyChunk);
  // Copies until the source reports end of file. A negative count is a read error, and a short
  // write into the container is reported with the container's error code.
  for (;;) {
    const int64_t n = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n < 0) throw Failure{"cannot read " + source};
    if (n == 0) break;
    if (fs->FileWrite(h, buffer.data(), n) != n) {
      throw Failure{"writing \"" + name + "\" failed (code " + std::to_string(fs->LastError()) + ")"};
    }
  }
  fs->FileClose(h);
  fs->Flush();
  return 0;
}

int Get(const Options& o, Console& console) {
  Expect(o, 3, 3, "get FILE NAME DEST [--password-stdin]");
  const std::string name = ContainerName(o.positional[1], &console.err);
  const std::string& dest = o.positional[2];
  auto fs = OpenContainer(o.positional[0], kModeReadOnly, o, console);
  const int32_t index = fs->Directory().Resolve(name);
  // A folder counts as no file, so get copies only files.
  if (index < 0 || fs->Directory().ReadItem(index).IsFolder) {
    throw Failure{"no file \"" + o.positional[1] + "\" in " + o.positional[0]};
  }
  const int32_t h = fs->FileOpen(name, kModeReadOnly);
  if (h < 0) throw Failure{"cannot open \"" + o.positional[1] + "\""};
  // Seeking to the end with origin 2 returns the size, and the position then goes back to the
  // start for the copy.
  const int64_t size = fs->FileSeek(h, 2, 0);
  fs->FileSeek(h, 0, 0);
  // The copy grows under a temporary name beside the destination and takes
  // its name only when whole: a failed get leaves DEST as it was.
  const std::string temp = dest + ".frimtable-" + std::to_string(CurrentProcessId()) + ".tmp";
  PlatformFile out;
  if (!out.Open(temp, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways)) {
    throw Failure{"cannot write " + dest};
  }
  // Closes and deletes the temporary file on every way out of Get unless keep is set. It holds
  // references to out and temp, which are declared before it and so outlive it.
  struct TempGuard {
    PlatformFile& file;
    const std::string& path;
    bool keep = false;
    ~TempGuard() {
      if (keep) return;
      file.Close();
      DeleteFile(path);
    }
  } guard{out, temp};
  std::vector<uint8_t> buffer(kCopyChunk);
  int64_t done = 0;
  // Copies until the size found above is reached. A read that throws, or returns zero or a
  // negative count before then, ends the command with the byte offset reached, and the guard
  // deletes the partial copy.
  while (done < size) {
    int64_t n = 0;
    try {
      n = fs->FileRead(h, buffer.data(), static_cast<int64_t>(buffer.size()));
    } catch (const Exception& e) {
      // The library exception is turned into a Failure so the message is one line naming the file,
      // the offset and the library's message.
      throw Failure{"reading \"" + o.positional[1] + "\" failed at byte " + std::to_string(done) + ": " +
                    e.Message() + " (run frimtable check)"};
    }
    if (n <= 0) {
      throw Failure{"reading \"" + o.positional[1] + "\" failed at byte " + std::to_string(done) + " (code " +
                    std::to_string(fs->LastError()) + "; run frimtable check)"};
    }
    if (out.Write(buffer.data(), n) != n) throw Failure{"cannot write " + dest};
    done += n;
  }
  // The copy is flushed and closed before the rename, so DEST only ever receives the whole copy.
  if (!out.Flush()) throw Failure{"cannot write " + dest};
  out.Close();
  if (!ReplaceFile(temp, dest)) throw Failure{"cannot write " + dest};
  // After the rename no temporary file is left, so the guard must not delete anything.
  guard.keep = true;
  return 0;
}

int Rm(const Options& o, Console& console) {
  Expect(o, 2, 2, "rm FILE NAME [--password-stdin]");
  const std::string name = ContainerName(o.positional[1], &console.err);
  auto fs = OpenContainer(o.positional[0], kWriteMode, o, console);
  const int32_t index = fs->Directory().Resolve(name);
  // A folder also resolves here, so rm can remove one.
  if (index < 0) throw Failure{"no file \"" + o.positional[1] + "\" in " + o.positional[0]};
  // When FileDelete fails for a name that exists, the message suggests a folder that still has
  // contents.
  if (!fs->FileDelete(name)) throw Failure{"cannot remove \"" + o.positional[1] + "\" (a folder that is not empty?)"};
  fs->Flush();
  return 0;
}

int Mv(const Options& o, Console& console) {
  Expect(o, 3, 3, "mv FILE OLD NEW [--password-stdin]");
  const std::string from = ContainerName(o.positional[1], &console.err);
  const std::string to = ContainerName(o.positional[2], &console.err);
  auto fs = OpenContainer(o.positional[0], kWriteMode, o, console);
  if (fs->Directory().Resolve(from) < 0) throw Failure{"no file \"" + o.positional[1] + "\" in " + o.positional[0]};
  // If CompareNames finds the two names equal, the existing target is the source itself, so the
  // rename still goes ahead.
  if (fs->Directory().Resolve(to) >= 0 && CompareNames(from, to) != 0) {
    throw Failure{"\"" + o.positional[2] + "\" already exists"};
  }
  if (!fs->FileRename(from, to)) throw Failure{"cannot rename \"" + o.positional[1] + "\" to \"" + o.positional[2] + "\""};
  fs->Flush();
  return 0;
}

// Every table of the database, after the container: one line per problem.
// An encrypted table takes the next password; without one it is skipped
// with a note.
void CheckTables(const std::string& file, const std::string& password, const Options& o, Console& console,
                 std::vector<std::string>& problems) {
  // If the database cannot be opened or its table names cannot be read, that counts as one problem
  // and no table is checked.
  std::unique_ptr<TableDatabase> database;
  std::vector<std::string> names;
  try {
    database = std::make_unique<TableDatabase>(file, password);
    names = database->TableNames();
  } catch (const std::exception& e) {
    problems.push_back(std::string("the tables cannot be read: ") + e.what());
    return;
  }
  // Tables are checked in the order TableNames returns them, and each encrypted one takes the next
  // password line, so the lines on standard input must follow that order.
  for (const std::string& table : names) {
    std::vector<std::string> notes;
    try {
      std::string table_password;
      bool encrypted = false;
      try {
        // This only decides whether a password is needed; a header that cannot be read is left for
        // CheckTable to report.
        encrypted = ReadTableSummary(*database, table).header.Encrypted != 0;
      } catch (const std::exception&) {
        // CheckTable reports the damaged header.
      }
      if (encrypted) {
        try {
          table_password = ReadPassword("table \"" + table + "\"", o, console);
        } catch (const Failure& f) {
          console.err << "note: table \"" << table << "\" not checked: " << f.message << "\n";
          continue;
        }
      }
      for (auto& p : CheckTable(*database, table, table_password, notes)) problems.push_back(std::move(p));
      // Once the table is checked, its password is overwritten with zero bytes.
      std::fill(table_password.begin(), table_password.end(), '\0');
    } catch (const std::exception& e) {
      // An error from one table becomes a problem line naming that table, and the next table is
      // still checked.
      problems.push_back("table \"" + table + "\": " + e.what());
    }
    for (const auto& note : notes) console.err << "note: " << note << "\n";
  }
}

int Check(const Options& o, Console& console) {
  Expect(o, 1, 1, "check FILE [--password-stdin]");
  const std::string& file = o.positional[0];
  if (!FileExists(file)) throw Failure{"no such file: " + file};
  std::string password;
  try {
    // The container password is read first, so it takes the first line of standard input, before
    // any table's.
    if (TFSingleFileSystem::IsEncrypted(file)) password = ReadPassword(file, o, console);
  } catch (const Exception&) {
    // A damaged header: the checker reports it.
  }
  std::vector<std::string> problems;
  // The checker gets an empty password when the container is not encrypted or its header could not
  // be read.
  ContainerChecker checker(file, password);
  try {
    // Page damage comes back from Run as problem lines; only a wrong container password is thrown
    // and ends the command.
    problems = checker.Run();
  } catch (const Exception& e) {
    if (e.Message().find("invalid password specified") != std::string::npos) {
      throw Failure{"wrong password for " + file};
    }
    throw;
  }
  for (const auto& note : checker.Notes()) console.err << "note: " << note << "\n";
  // Table problems follow the container's. An empty list prints "ok" and returns 0; otherwise each
  // problem goes to standard output and the code is 1.
  CheckTables(file, password, o, console, problems);
  if (problems.empty()) {
    console.out << "ok\n";
    return 0;
  }
  for (const auto& p : problems) console.out << p << "\n";
  return 1;
}

// --- tables -----------------------------------------------------------------

std::unique_ptr<TableDatabase> OpenDatabase(const std::string& file, const Options& o, Console& console) {
  // Handles passwords the same way as OpenContainer, but opens the table database in the file.
  const std::string password = Encrypted(file) ? ReadPassword(file, o, console) : std::string();
  try {
    return std::make_unique<TableDatabase>(file, password);
  } catch (const Exception& e) {
    if (e.Message().find("invalid password specified") != std::string::npos) {
      throw Failure{"wrong password for " + file};
    }
    throw;
  }
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// The table named on the command line, which must exist in the database.
std::string ExistingTable(TableDatabase& database, const Options& o) {
  // The name is checked by CheckedTableName, but the message quotes it as typed.
  const std::string table = CheckedTableName(o.positional[1]);
  if (!database.HasTable(table)) throw Failure{"no table \"" + o.positional[1] + "\" in " + o.positional[0]};
  return table;
}

std::string TableLine(const std::string& name, const TableSummary& s) {
  // Gives one line such as "People records=3 fields=2 blobs=no encrypted=no".
  return name + " records=" + std::to_string(s.header.RecordCount) + " fields=" +
         std::to_string(s.field_defs.Count()) + " blobs=" + YesNo(s.has_blobs) +
         " encrypted=" + YesNo(s.header.Encrypted != 0) + "\n";
}

int Tables(const Options& o, Console& console) {
  Expect(o, 1, 1, "tables FILE [--password-stdin]");
  auto database = OpenDatabase(o.positional[0], o, console);
  int code = 0;
  for (const std::string& name : database->TableNames()) {
    // One damaged table is reported and the others still listed.
    try {
      console.out << TableLine(name, ReadTableSummary(*database, name));
    } catch (const std::exception& e) {
      console.err << "frimtable: " << e.what() << "\n";
      // Code 1 records that at least one table could not be read, while the rest are still listed.
      code = 1;
    }
  }
  return code;
}

int Schema(const Options& o, Console& console) {
  Expect(o, 2, 2, "schema FILE TABLE [--password-stdin]");
  auto database = OpenDatabase(o.positional[0], o, console);
  const std::string table = ExistingTable(*database, o);
  const TableSummary summary = ReadTableSummary(*database, table);
  const TFieldDefs& defs = summary.field_defs;
  // One line per field (name, type name, size and required), followed by one line per index.
  for (int i = 0; i < defs.Count(); ++i) {
    console.out << defs[i].Name() << " " << FieldTypeName(defs[i].DataType()) << " size=" << defs[i].Size()
                << " required=" << YesNo(defs[i].Required()) << "\n";
  }
  for (const std::string& line : IndexLines(*database, table, summary)) console.out << line << "\n";
  return 0;
}

int Dump(const Options& o, Console& console) {
  Expect(o, 2, 2, "dump FILE TABLE [--format csv|json|sql [--with-password]] [--password-stdin]");
  // The format is checked before the database is opened, so a bad format ends with code 2 without
  // reading any password.
  if (o.format != "csv" && o.format != "json" && o.format != "sql") {
    throw Failure{"unknown format \"" + o.format + "\": use csv, json or sql", 2};
  }
  auto database = OpenDatabase(o.positional[0], o, console);
  const std::string table = ExistingTable(*database, o);
  const bool encrypted = ReadTableSummary(*database, table).header.Encrypted != 0;
  // The SQL of an encrypted table holds its password in clear: only on request,
  // and never an unencrypted copy made silently by leaving it out.
  if (o.format == "sql" && encrypted && !o.with_password) {
    throw Failure{"table \"" + table + "\" is encrypted: its SQL would hold the password in clear; "
                  "give --with-password to write it"};
  }
  // The table password is read after the container's, so with --password-stdin it is the next
  // line.
  const std::string password = encrypted ? ReadPassword("table \"" + table + "\"", o, console) : std::string();
  OpenedTable opened(*database, table, password);
  if (o.format == "sql") {
    // Indexes come after the records: one sort each instead of upkeep per row.
    const TableDefinition definition = DefinitionOf(opened.Manager(), password);
    if (encrypted) console.err << "note: the SQL holds the password of table \"" << table << "\"\n";
    console.out << CreateTableSql(definition) << ";\n";
    // Each record, in record-ID order, becomes one INSERT statement.
    for (const int32_t record_no : opened.RecordNumbersInIdOrder()) {
      console.out << InsertSql(definition, opened.ReadSqlRow(record_no)) << ";\n";
    }
    for (const std::string& index : CreateIndexSql(definition)) console.out << index << ";\n";
    return 0;
  }
  const std::vector<std::string> names = opened.ColumnNames();
  const bool csv = o.format == "csv";
  // CSV begins with a header row of column names, while JSON repeats the names in every line.
  if (csv) console.out << CsvRow(names);
  for (const int32_t record_no : opened.RecordNumbersInIdOrder()) {
    const std::vector<Cell> cells = opened.ReadRow(record_no);
    console.out << (csv ? CsvRow(cells) : JsonLine(names, cells));
  }
  return 0;
}

}  // namespace

// Help text: RunFrimtable prints it to standard output for help and to standard error when no
// arguments are given.
std::string UsageText() {
  return "usage: frimtable COMMAND FILE [ARGS]\n"
         "\n"
         "Keeps files in a FrimTable container (a .edb database file).\n"
         "\n"
         "commands:\n"
         "  create FILE [--mode compact|normal|large]   new empty container (default large)\n"
         "  info FILE                                   header fields, one \"name: value\" a line\n"
         "  ls FILE                                     files in the container: size, name\n"
         "  put FILE SOURCE [NAME]                      copy SOURCE into the container as NAME\n"
         "  get FILE NAME DEST                          copy NAME out of the container to DEST\n"
         "  rm FILE NAME                                remove NAME\n"
         "  mv FILE OLD NEW                             rename OLD to NEW\n"
         "  check FILE                                  verify every page and table; prints \"ok\" when sound\n"
         "  tables FILE                                 every table: records, fields, BLOBs, encryption\n"
         "  schema FILE TABLE                           the table's fields (name, type, size, required)\n"
         "                                              and indexes (name, fields, options)\n"
         "  dump FILE TABLE [--format csv|json|sql]     every record in record-ID order (default csv);\n"
         "                                              sql: statements that make the table again\n"
         "  sql FILE [--format table|csv|json] [SQL]    run SQL (the argument or standard input); a new\n"
         "                                              database file is made when FILE is missing;\n"
         "                                              on a terminal without SQL: an interactive prompt\n"
         "                                              results print once committed; --atomic: the\n"
         "                                              whole input as one commit, all or nothing;\n"
         "                                              --busy-timeout MS: wait for another writer\n"
         "                                              (default 5000)\n"
         "\n"
         "options:\n"
         "  --password-stdin   read the container password from the first line of standard input\n"
         "  --encrypt          (create) ask for a new password on the terminal\n"
         "  --with-password    (dump --format sql) write an encrypted table's password into the SQL\n"
         "  -h, --help         show this text\n"
         "\n"
         "An encrypted container asks for its password on the terminal unless --password-stdin\n"
         "is given. Passwords are never taken from the command line. With --password-stdin an\n"
         "encrypted table's password is the next line after the container's (the first line\n"
         "when the container is not encrypted); check reads one such line for every encrypted\n"
         "table, in table name order.\n"
         "\n"
         "dump writes CSV (RFC 4180, header row, CRLF line ends) or one JSON object a line;\n"
         "NULL is an empty CSV field or null, dates and times are ISO 8601, text BLOBs are\n"
         "text and binary BLOBs and Bytes are Base64. dump --format sql writes CREATE TABLE,\n"
         "one INSERT per record and CREATE INDEX statements for frimtable sql; binary values are\n"
         "raw bytes inside quoted strings, so such a dump is not plain text. The SQL of an\n"
         "encrypted table would hold its password in clear, so it is written only with\n"
         "--with-password.\n";
}

int RunFrimtable(const std::vector<std::string>& args, Console& console) {
  if (args.empty()) {
    console.err << UsageText();
    return 2;
  }
  const std::string& command = args[0];
  // The help forms are recognized only as the first argument; later, Parse treats -h as an unknown
  // option.
  if (command == "-h" || command == "--help" || command == "help") {
    console.out << UsageText();
    return 0;
  }
  // sql parses its own arguments, and it is told to be interactive only when output goes to the
  // process's standard output and that is a terminal.
  if (command == "sql") return RunSqlCommand(args, console, &console.out == &std::cout && ::isatty(STDOUT_FILENO));
  static const std::map<std::string, int (*)(const Options&, Console&)> commands = {
      {"create", Create}, {"info", Info}, {"ls", Ls}, {"put", Put},
      {"get", Get},       {"rm", Rm},     {"mv", Mv}, {"check", Check},
      {"tables", Tables}, {"schema", Schema}, {"dump", Dump},
  };
  auto it = commands.find(command);
  // The command is checked before its options, so an unknown command is reported even when its
  // options are also wrong.
  if (it == commands.end()) {
    console.err << "frimtable: unknown command \"" << command << "\" (see frimtable --help)\n";
    return 2;
  }
  // A Failure ends with its own code. ToolError and any other std::exception end with 1; the
  // latter is prefixed with the first argument after the command, usually the container file.
  try {
    const Options options = Parse(args);
    return it->second(options, console);
  } catch (const Failure& f) {
    console.err << "frimtable: " << f.message << "\n";
    return f.code;
  } catch (const ToolError& e) {
    console.err << "frimtable: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    const std::string file = args.size() > 1 ? args[1] + ": " : "";
    console.err << "frimtable: " << file << e.what() << "\n";
    return 1;
  }
}

}  // namespace frim::tool

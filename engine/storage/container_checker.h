#pragma once
// ContainerChecker reads a whole single-file container and reports what is
// wrong with it: the header checksum, the checksum and type of every page in
// use, that every page in use has exactly one owner (the header, a free-space
// map page, the directory chain, a file's map chain or a file's data page),
// that the free-space maps agree with those owners, and that the directory
// tree is sound. Pages are read and verified the way reads of the container
// verify them, so a container the checker passes reads back whole. It never
// changes the file.

#include <cstdint>
#include <string>
#include <vector>

namespace frim {

class ContainerChecker {
 public:
  // Problems past this many are summed up in one last line.
  static constexpr size_t kMaxProblems = 1000;

  ContainerChecker(std::string file_name, std::string password);

  // One line per problem; empty when the container is consistent. A file
  // that cannot be opened as a container is one problem. A wrong password for
  // an encrypted container raises frim::Exception (as opening it would).
  std::vector<std::string> Run();
  // What the last Run found that is not damage: pages a killed writer took
  // but never linked, free-space bits the next write sets right.
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::string file_name_;
  std::string password_;
  std::vector<std::string> notes_;
};

}  // namespace frim

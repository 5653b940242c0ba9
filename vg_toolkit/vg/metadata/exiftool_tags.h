#pragma once
// Metadata operations through exiftool (static members of vg::exiftool,
// declared in exiftool.h) and the name tables of the copy filter.
//
//   exif_tag_map read_tags(path, with_groups = false, print = false)
//   exif_tag_map read_specific_tags(path, names)
//   bool         write_tags(path, tags)
//   void         set_application_info(tags)
//   bool         write_application_info_to_exif(path)
//   exif_tag_map remove_nonwriteable_tags(tags, keep_file_name)
//
// Every read and write blocks the calling thread for up to 60 s while the
// thread's pending events (user input excepted) keep running.

#include <vg/image/exif_tag_map.h>
#include <vg/metadata/exiftool.h>

#include <QString>

#include <vector>

namespace vg {

namespace exiftool_data {

// Tag names that are never copied into another file: every tag name of the
// installed exiftool, sorted in ascending byte order, unique, without group.
extern std::vector<QString> const forbidden_tags;
// The exiftool version the table was generated from.
extern char const* const forbidden_tags_exiftool_version;

extern std::vector<QString> const look_names;
extern std::vector<QString> const file_location_names;
extern std::vector<QString> const thumbnail_names;

}  // namespace exiftool_data

// Whether a text may travel as (part of) one argument line: no CR, LF, NUL.
bool exiftool_argument_is_safe(QString const& text);
// Whether a name is a plain tag name: letters, digits, "_", ":" and "-",
// starting with a letter, optionally ending in "#".
bool exiftool_tag_name_is_safe(QString const& name);

}  // namespace vg

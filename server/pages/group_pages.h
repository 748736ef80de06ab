// The group administration pages and posts: the group edit menu (page 29), the add-group page
// (page 28), the edit-group page ("hb4" links), the add-group and edit-group posts and the
// deletion of an empty group ("hb5" links).
//
// The router and the packet entry let only requesters of level 5 or above reach these. The add
// post stores the name with one trailing blank; the edit post stores the name as posted. Both
// store the remarks without their trailing blanks and then one blank, so saving the edit form
// unchanged (it shows the stored texts) changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class PageClient;
struct Request;

/// What a group post carries.
struct GroupRecord {
    std::int32_t groupId = 0; ///< the edited group (0 for an added one)
    std::string name;         ///< sgroupdescription as posted
    std::string remarks;      ///< sgroupremarks as posted
};

/// Sends the menu of every group, each with its edit and delete links.
void groupEditMenuPage(PageClient& client);
/// Sends the empty add-group form and the list of the existing groups.
void addGroupPage(PageClient& client);
/// Sends the edit form of group `groupId`, or the message "Group not found".
void editGroupPage(PageClient& client, std::int32_t groupId);
/// Deletes group `groupId` when no user belongs to it, then re-initialises the server; a group
/// with users, or none with the id, gets a message and nothing is deleted.
void deleteGroup(PageClient& client, std::int32_t groupId);

/// The add-group post: the name and remarks after the Page value (or the first two values when
/// the second is no "postaddgroup"); a value the post lacks is empty.
GroupRecord readAddGroupForm(const Request& request);
/// The edit-group post: name, remarks and the group id (a 16-bit number); a value the post lacks
/// is empty, and an id that is no number is 0, which no group has.
GroupRecord readEditGroupForm(const Request& request);
/// Checks the name (not empty, held by no other group) and adds the group, answering the
/// add-group page; or answers the messages.
void addGroup(const GroupRecord& record, PageClient& client);
/// Checks the name and saves the group, answering "Successful edit of ..."; or answers the
/// messages, or "Group not found".
void editGroup(const GroupRecord& record, PageClient& client);

/*
 * Ties field numbers and message names to the place of a member in its record, and copies text
 * into and out of such members. A set or get call looks its number up in the table of its record,
 * turns the offset and size found there into a span, and passes that to store_field or load_field.
 * Code that works on messages finds the same entries by name. The tables are constant and hold no
 * values, so one number can stand for different members in different tables.
 */
#include "content/fields.hpp"

#include <algorithm>
#include <cstddef>

#include "bounded.hpp"

namespace vxlink::creditgate {
namespace {

// A field that travels under its member's name, and one that never travels.
#define CG_FIELD(Record, member, set, get) Field{#member, set, get, offsetof(Record, member), sizeof(Record::member)}
// The empty name keeps such a member out of by_name, while its number still works in the setter.
// Both macros take offset and size from the struct, so changing a member's width needs no edit
// here; the members must be char arrays, because FieldTable::member views them as characters.
#define CG_LOCAL(Record, member, set, get) Field{{}, set, get, offsetof(Record, member), sizeof(Record::member)}

// RQMATDATE has two entries, 8 and 15, which address the same member: a value set under one number
// is read back under the other. by_name finds the entry with 8 first, which makes no difference to
// the member reached.
constexpr Field kRequest[] = {
    CG_FIELD(LimRequest, RQSOURCE, 23, 23),      CG_FIELD(LimRequest, RQBRANCH, 4, 4),
    CG_FIELD(LimRequest, RQREQUESTID, 19, 19),   CG_FIELD(LimRequest, RQTRANTYP, 22, 22),
    CG_FIELD(LimRequest, RQDATE, 6, 6),          CG_FIELD(LimRequest, RQTIME, 24, 24),
    CG_FIELD(LimRequest, RQRESPREQ, 20, 20),     CG_FIELD(LimRequest, RQBORROWER, 3, 3),
    CG_FIELD(LimRequest, RQFACILITYID, 10, 10),  CG_FIELD(LimRequest, RQFACILITYNUM, 11, 11),
    CG_FIELD(LimRequest, RQINSTID, 14, 14),      CG_FIELD(LimRequest, RQCURRENCY, 5, 5),
    CG_FIELD(LimRequest, RQAMOUNT, 2, 2),        CG_FIELD(LimRequest, RQVALUEDATE, 26, 26),
    CG_FIELD(LimRequest, RQMATDATE, 8, 8),       CG_FIELD(LimRequest, RQMATDATE, 15, 15),
    CG_FIELD(LimRequest, RQFXRATE, 12, 12),      CG_FIELD(LimRequest, RQRISKTYPE, 21, 21),
    CG_FIELD(LimRequest, RQPRICEOPT, 18, 18),    CG_FIELD(LimRequest, RQADJEXPDATE, 1, 1),
    CG_FIELD(LimRequest, RQOVERRIDE, 16, 16),    CG_FIELD(LimRequest, RQOVERPSWRD, 17, 17),
    CG_FIELD(LimRequest, RQEXTERNALID, 9, 9),    CG_FIELD(LimRequest, RQEFFDATE, 7, 7),
    CG_FIELD(LimRequest, RQTRANAMOUNT, 25, 25),  CG_FIELD(LimRequest, RQINCDECIND, 13, 13),
};

// RSRESPREQ has no number on either side, so it can be reached by name but not through the
// numbered set and get calls.
constexpr Field kResponse[] = {
    CG_FIELD(LimResponse, RSSOURCE, 79, 79),     CG_FIELD(LimResponse, RSBRANCH, 53, 53),
    CG_FIELD(LimResponse, RSREQUESTID, 75, 75),  CG_FIELD(LimResponse, RSTRANTYP, 83, 83),
    CG_FIELD(LimResponse, RSDATE, 54, 54),       CG_FIELD(LimResponse, RSTIME, 82, 82),
    CG_FIELD(LimResponse, RSBORROWER, 50, 50),   CG_FIELD(LimResponse, RSNUMROWS, 72, 72),
    CG_FIELD(LimResponse, RSSTATE, 80, 80),      CG_FIELD(LimResponse, RSREJREAS, 74, 74),
    CG_FIELD(LimResponse, RSEXPREAS, 57, 57),    CG_FIELD(LimResponse, RSMSGTEXT, 70, 70),
    CG_FIELD(LimResponse, RSEXTERNALID, 56, 56), CG_FIELD(LimResponse, RSDUPLICATE, 55, 55),
    CG_FIELD(LimResponse, RSRESPREQ, 0, 0),
};

// One table serves all rows; the cursor in records chooses the row, and the offset here counts
// from the start of that row. RSNUMRISKTYP can be read as 71 but not set by number, and RSROWNUM
// is written by next_row.
constexpr Field kRow[] = {
    CG_FIELD(LimRow, RSROWNUM, 0, 0),            CG_FIELD(LimRow, RSFACILITYID, 67, 67),
    CG_FIELD(LimRow, RSFACILITYNO, 68, 68),      CG_FIELD(LimRow, RSNOBRANCH, 0, 0),
    CG_FIELD(LimRow, RSFACGBLCURR, 63, 63),      CG_FIELD(LimRow, RSFACGBLAMT, 62, 62),
    CG_FIELD(LimRow, RSFACCURR, 60, 60),         CG_FIELD(LimRow, RSFACCOMMAVAIL, 59, 59),
    CG_FIELD(LimRow, RSFACAVAIL, 58, 58),        CG_FIELD(LimRow, RSFACPENDAVAIL, 66, 66),
    CG_FIELD(LimRow, RSFACOUTSTANDING, 65, 65),  CG_FIELD(LimRow, RSFACISSDATE, 64, 64),
    CG_FIELD(LimRow, RSFACEXPDATE, 61, 61),      CG_FIELD(LimRow, RSBORREFFDATE, 51, 51),
    CG_FIELD(LimRow, RSBORREXPDATE, 52, 52),     CG_FIELD(LimRow, RSPARTICIPATED, 73, 73),
    CG_FIELD(LimRow, RSNUMRISKTYP, 0, 71),       CG_FIELD(LimRow, RSRISKTYPE, 78, 78),
    CG_FIELD(LimRow, RSRISKAVAIL, 76, 76),       CG_FIELD(LimRow, RSRISKPEND, 77, 77),
    CG_FIELD(LimRow, RSBANKAMT, 85, 85),         CG_FIELD(LimRow, RSHOSTAMT, 86, 86),
};

// TRANTYPE, DATE and TIME have a get number but no set number: apGetFacIssData reads them as 22, 6
// and 24, while the setter finds no field under those numbers.
constexpr Field kFacIss[] = {
    CG_FIELD(FacIssData, SOURCE, 23, 23),        CG_FIELD(FacIssData, BRANCH, 4, 4),
    CG_FIELD(FacIssData, REQUESTID, 19, 19),     CG_FIELD(FacIssData, TRANTYPE, 0, 22),
    CG_FIELD(FacIssData, DATE, 0, 6),            CG_FIELD(FacIssData, TIME, 0, 24),
    CG_FIELD(FacIssData, RESPREQ, 20, 20),       CG_FIELD(FacIssData, POSDUP, 35, 35),
    CG_FIELD(FacIssData, ADVICEGUIDE, 27, 27),   CG_FIELD(FacIssData, TYPE, 28, 28),
    CG_FIELD(FacIssData, LIMITNUMBER, 11, 11),   CG_FIELD(FacIssData, LIMITCURR, 5, 5),
    CG_FIELD(FacIssData, LIMITAMT, 2, 2),        CG_FIELD(FacIssData, REVOLVEIND, 34, 34),
    CG_FIELD(FacIssData, ISSDATE, 29, 29),       CG_FIELD(FacIssData, EXPDATE, 8, 8),
    CG_FIELD(FacIssData, REVDATE, 30, 30),       CG_FIELD(FacIssData, DRAWDATE, 31, 31),
    CG_FIELD(FacIssData, LASTDRAWDATE, 32, 32),  CG_FIELD(FacIssData, EFFDATE, 7, 7),
    CG_FIELD(FacIssData, LASTUPDDATE, 33, 33),   CG_FIELD(FacIssData, OVERRIDE, 16, 16),
};

// Numbers must be read together with their table: 2 is AMOUNT here but LIMITAMT in kFacIss, and 3
// is BORROWER here but matches nothing there.
constexpr Field kFacAmd[] = {
    CG_FIELD(FacAmdData, SOURCE, 23, 23),        CG_FIELD(FacAmdData, BRANCH, 4, 4),
    CG_FIELD(FacAmdData, REQUESTID, 19, 19),     CG_FIELD(FacAmdData, TRANTYPE, 0, 22),
    CG_FIELD(FacAmdData, DATE, 0, 6),            CG_FIELD(FacAmdData, TIME, 0, 24),
    CG_FIELD(FacAmdData, RESPREQ, 20, 20),       CG_FIELD(FacAmdData, POSDUP, 35, 35),
    CG_FIELD(FacAmdData, LIMITNUMBER, 11, 11),   CG_FIELD(FacAmdData, EFFDATE, 7, 7),
    CG_FIELD(FacAmdData, EXPDATE, 8, 8),         CG_FIELD(FacAmdData, REVDATE, 30, 30),
    CG_FIELD(FacAmdData, DRAWDATE, 31, 31),      CG_FIELD(FacAmdData, LASTDRAWDATE, 32, 32),
    CG_FIELD(FacAmdData, LASTUPDDATE, 33, 33),   CG_FIELD(FacAmdData, TYPE, 28, 28),
    CG_FIELD(FacAmdData, AMOUNT, 2, 2),          CG_FIELD(FacAmdData, BORROWER, 3, 3),
    CG_FIELD(FacAmdData, OVERRIDE, 16, 16),
};

// Every get number is 0, so by_get finds nothing in this table. routingBranch and spare can be set
// as 1 and 19 but have no message name; TRANTYPE is the reverse, with a name and no number.
constexpr Field kIBSFacIss[] = {
    CG_FIELD(IBSFacIssData, TRANTYPE, 0, 0),       CG_LOCAL(IBSFacIssData, routingBranch, 1, 0),
    CG_FIELD(IBSFacIssData, LIMITNUMBER, 2, 0),    CG_FIELD(IBSFacIssData, CAPCURR, 3, 0),
    CG_FIELD(IBSFacIssData, CAPAMT, 4, 0),         CG_FIELD(IBSFacIssData, INTREVDATE, 5, 0),
    CG_FIELD(IBSFacIssData, GRP, 6, 0),            CG_FIELD(IBSFacIssData, ADVICEGUIDE, 7, 0),
    CG_LOCAL(IBSFacIssData, spare, 19, 0),         CG_FIELD(IBSFacIssData, LIMITCURR, 8, 0),
    CG_FIELD(IBSFacIssData, LIMITAMT, 9, 0),       CG_FIELD(IBSFacIssData, REVOLVEIND, 10, 0),
    CG_FIELD(IBSFacIssData, ISSDATE, 11, 0),       CG_FIELD(IBSFacIssData, MATDATE, 12, 0),
    CG_FIELD(IBSFacIssData, REVDATE, 13, 0),       CG_FIELD(IBSFacIssData, DRAWDATE, 14, 0),
    CG_FIELD(IBSFacIssData, SUBLIMITAMT, 15, 0),   CG_FIELD(IBSFacIssData, LASTDRAWDATE, 16, 0),
    CG_FIELD(IBSFacIssData, EFFDATE, 17, 0),
};

// Shares numbers with kIBSFacIss for other members: 8 is CURR here and LIMITCURR there, and 19 is
// TYPE here but spare there.
constexpr Field kIBSFacOut[] = {
    CG_FIELD(IBSFacOutData, TRANTYPE, 0, 0),       CG_LOCAL(IBSFacOutData, routingBranch, 1, 0),
    CG_FIELD(IBSFacOutData, INSTNUMBER, 23, 0),    CG_FIELD(IBSFacOutData, BUSDATE, 24, 0),
    CG_FIELD(IBSFacOutData, LIMITNUMBER, 2, 0),    CG_FIELD(IBSFacOutData, CURR, 8, 0),
    CG_FIELD(IBSFacOutData, AMOUNT, 18, 0),        CG_FIELD(IBSFacOutData, MATDATE, 12, 0),
    CG_FIELD(IBSFacOutData, EFFDATE, 17, 0),       CG_FIELD(IBSFacOutData, TYPE, 19, 0),
    CG_FIELD(IBSFacOutData, HISTFXRATE, 20, 0),    CG_FIELD(IBSFacOutData, ACTUALRATE, 21, 0),
    CG_FIELD(IBSFacOutData, AMTFACCURR, 22, 0),
};

#undef CG_FIELD
#undef CG_LOCAL

}  // namespace

// A const object at namespace scope is local to its source file by default; the extern
// declarations in the header give these tables external linkage. Their spans point at the static
// arrays above, which live as long as the program.
const FieldTable<LimRequest> kRequestFields{kRequest};
const FieldTable<LimResponse> kResponseFields{kResponse};
const FieldTable<LimRow> kRowFields{kRow};
const FieldTable<FacIssData> kFacIssFields{kFacIss};
const FieldTable<FacAmdData> kFacAmdFields{kFacAmd};
const FieldTable<IBSFacIssData> kIBSFacIssFields{kIBSFacIss};
const FieldTable<IBSFacOutData> kIBSFacOutFields{kIBSFacOut};

void store_field(std::span<char> member, std::string_view value) noexcept {
  // Cleared first so that a short value leaves no tail of a longer one: "AB" stored over "WXYZ"
  // must not leave "YZ" behind. For the same reason value must not be a view of this member, as
  // its text would be gone before the copy.
  std::fill(member.begin(), member.end(), '\0');
  copy_bounded(member, value);
}

void load_field(std::span<const char> member, std::span<char> out) noexcept {
  if (out.empty()) return;
  std::fill(out.begin(), out.end(), '\0');
  // An empty member means that out is just cleared, which get_limit uses when the read cursor is
  // past the rows. Otherwise long text is cut: "ABCDE" read into 4 bytes gives "ABC" and a NUL.
  if (!member.empty()) copy_bounded(out, field_view(member));
}

}  // namespace vxlink::creditgate

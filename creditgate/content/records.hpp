// The six content records of the limit interface: fixed-width texts, each member one byte longer
// than its width for the terminator. Members carry the names under which the fields travel in
// messages. One instance of each lives for the whole process (records.cpp).
#pragma once

#include <cstdint>

namespace vxlink::creditgate {

struct LimRequest {
  char RQSOURCE[8];
  char RQBRANCH[5];
  char RQREQUESTID[36];
  char RQTRANTYP[11];
  char RQDATE[9];
  char RQTIME[9];
  char RQRESPREQ[2];
  char RQBORROWER[16];
  char RQFACILITYID[9];
  char RQFACILITYNUM[16];
  char RQINSTID[31];
  char RQCURRENCY[4];
  char RQAMOUNT[23];
  char RQVALUEDATE[9];
  char RQMATDATE[9];
  char RQFXRATE[20];
  char RQRISKTYPE[6];
  char RQPRICEOPT[6];
  char RQADJEXPDATE[9];
  char RQOVERRIDE[2];
  char RQOVERPSWRD[26];
  char RQEXTERNALID[31];
  char RQEFFDATE[9];
  char RQTRANAMOUNT[23];
  char RQINCDECIND[2];
};

// One facility row of a query response.
struct LimRow {
  char RSROWNUM[5];
  char RSFACILITYID[9];
  char RSFACILITYNO[16];
  char RSNOBRANCH[4];
  char RSFACGBLCURR[4];
  char RSFACGBLAMT[33];
  char RSFACCURR[4];
  char RSFACCOMMAVAIL[33];
  char RSFACAVAIL[33];
  char RSFACPENDAVAIL[33];
  char RSFACOUTSTANDING[33];
  char RSFACISSDATE[12];
  char RSFACEXPDATE[12];
  char RSBORREFFDATE[12];
  char RSBORREXPDATE[12];
  char RSPARTICIPATED[2];
  char RSNUMRISKTYP[4];
  char RSRISKTYPE[6];
  char RSRISKAVAIL[33];
  char RSRISKPEND[33];
  char RSBANKAMT[33];
  char RSHOSTAMT[33];
};

// Row slot 0 is never formatted: rows are numbered from 1, so the record holds kMaxRows rows.
inline constexpr int kRowSlots = 200;
inline constexpr int kMaxRows = kRowSlots - 1;

struct LimResponse {
  char RSSOURCE[8];
  char RSBRANCH[5];
  char RSREQUESTID[36];
  char RSTRANTYP[11];
  char RSDATE[9];
  char RSTIME[9];
  char RSBORROWER[16];
  char RSNUMROWS[4];
  std::int32_t declaredRows;  // set with RSNUMROWS: 0 for "X", else its leading number
  LimRow rows[kRowSlots];
  char RSSTATE[11];
  char RSREJREAS[133];
  char RSEXPREAS[133];
  char RSMSGTEXT[133];
  char RSEXTERNALID[31];
  char RSDUPLICATE[2];
  char RSRESPREQ[2];  // only formatted; nothing sets it
};

struct FacIssData {
  char SOURCE[8];
  char BRANCH[4];
  char REQUESTID[36];
  char TRANTYPE[11];
  char DATE[9];
  char TIME[9];
  char RESPREQ[2];
  char POSDUP[2];
  char ADVICEGUIDE[2];
  char TYPE[7];
  char LIMITNUMBER[11];
  char LIMITCURR[4];
  char LIMITAMT[29];
  char REVOLVEIND[5];
  char ISSDATE[9];
  char EXPDATE[9];
  char REVDATE[9];
  char DRAWDATE[9];
  char LASTDRAWDATE[9];
  char EFFDATE[9];
  char LASTUPDDATE[9];
  char OVERRIDE[2];
};

struct FacAmdData {
  char SOURCE[8];
  char BRANCH[4];
  char REQUESTID[36];
  char TRANTYPE[11];
  char DATE[9];
  char TIME[9];
  char RESPREQ[2];
  char POSDUP[2];
  char LIMITNUMBER[11];
  char EFFDATE[9];
  char EXPDATE[9];
  char REVDATE[9];
  char DRAWDATE[9];
  char LASTDRAWDATE[9];
  char LASTUPDDATE[9];
  char TYPE[7];
  char AMOUNT[13];
  char BORROWER[11];
  char OVERRIDE[2];
};

struct IBSFacIssData {
  char TRANTYPE[11];
  char routingBranch[4];  // selects the destination queue; not put into the message
  char LIMITNUMBER[11];
  char CAPCURR[4];
  char CAPAMT[13];
  char INTREVDATE[7];
  char GRP[2];
  char ADVICEGUIDE[2];
  char spare[7];  // kept for callers that set it; not put into the message
  char LIMITCURR[4];
  char LIMITAMT[13];
  char REVOLVEIND[2];
  char ISSDATE[7];
  char MATDATE[7];
  char REVDATE[7];
  char DRAWDATE[7];
  char SUBLIMITAMT[13];
  char LASTDRAWDATE[7];
  char EFFDATE[7];
};

struct IBSFacOutData {
  char TRANTYPE[11];
  char routingBranch[4];  // selects the destination queue; not put into the message
  char INSTNUMBER[16];
  char BUSDATE[7];
  char LIMITNUMBER[11];
  char CURR[4];
  char AMOUNT[13];
  char MATDATE[7];
  char EFFDATE[7];
  char TYPE[7];
  char HISTFXRATE[13];
  char ACTUALRATE[13];
  char AMTFACCURR[13];
};

// The process-wide records, zero at load.
struct Records {
  LimRequest request;
  LimResponse response;
  int currentRow;  // row written by row-field numbers of the setter; kRowSlots once rows ran out
  int readRow;     // row read by row-field numbers of the getter; kRowSlots once past the last
  FacIssData facIss;
  FacAmdData facAmd;
  IBSFacIssData ibsIss;
  IBSFacOutData ibsOut;
};

extern Records records;

}  // namespace vxlink::creditgate

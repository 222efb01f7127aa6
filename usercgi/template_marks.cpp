/*
 * Knows the marks that may stand in a template line and works out what each one puts on the page.
 * FindMark picks the table entry for a piece of template, and EvaluateMark turns that entry into a
 * MarkOutcome: values for the line's printf-style conversions, a replacement for the line, or the
 * list to start. The entry's rule decides which helper answers. The values come from the request,
 * the run's results and the limits and settings in the context, which is only read here, so these
 * have to be filled in before marks are evaluated.
 */
#include "usercgi/template_marks.h"

#include <array>

#include "platform/text/decimal_text.h"

namespace orvel::usercgi {
namespace {

// FindMark walks this table from the top, so the order of rows decides when a line holds more than
// one mark: a line with both the fullnamemaxlenname mark and NAME="fullname" gets the pair of
// limit and value, because that row comes first. What the fourth column means depends on the rule:
// the value a radio button stands for, an index into the limits, messages or AUTH modes, or the
// number of a list. Rules that read no field carry Field::mode as a filler.
constexpr MarkEntry kMarks[] = {
    {"<!--mode-->", MarkRule::kText, Field::mode, 0},
    {"<!--svr-->", MarkRule::kServiceUrl, Field::mode, 0},
    {"<!--server-->", MarkRule::kText, Field::server, 0},
    {"<!--maxlenid-->", MarkRule::kLimit, Field::mode, 0},
    {"<!--idmaxlenid-->", MarkRule::kPair, Field::id, 0},
    {"<!--maxlenpw-->", MarkRule::kLimit, Field::mode, 1},
    {"<!--oldpassmaxlenpw-->", MarkRule::kPair, Field::oldpass, 1},
    {"<!--maxlenname-->", MarkRule::kLimit, Field::mode, 2},
    {"<!--fullnamemaxlenname-->", MarkRule::kPair, Field::fullname, 2},
    {"<!--maxlenhome-->", MarkRule::kLimit, Field::mode, 3},
    {"<!--homedirmaxlenhome-->", MarkRule::kPair, Field::homedir, 3},
    {"NAME=\"fullname\"", MarkRule::kText, Field::fullname, 0},
    {"<!--fullname-->", MarkRule::kText, Field::fullname, 0},
    {"NAME=\"homedir\"", MarkRule::kText, Field::homedir, 0},
    {"<!--homedir-->", MarkRule::kText, Field::homedir, 0},
    {"NAME=\"id\"", MarkRule::kText, Field::id, 0},
    {"<!--id-->", MarkRule::kText, Field::id, 0},
    {"NAME=\"newid\"", MarkRule::kText, Field::newid, 0},
    {"<!--newid-->", MarkRule::kText, Field::newid, 0},
    {"<!--idlists-->", MarkRule::kList, Field::mode, 0},
    {"<!--iddump-->", MarkRule::kList, Field::mode, 1},
    {"<!--oldpass-->", MarkRule::kText, Field::oldpass, 0},
    {"<!--newpass-->", MarkRule::kText, Field::newpass, 0},
    {"<!--renewpass-->", MarkRule::kText, Field::renewpass, 0},
    {"<!--group-->", MarkRule::kText, Field::group, 0},
    {"<!--forward-->", MarkRule::kForward, Field::forward, 0},
    {"<!--forward0-->", MarkRule::kText, Field::forward, 0},
    {"<!--forward1-->", MarkRule::kText, Field::forward1, 0},
    {"<!--forward2-->", MarkRule::kText, Field::forward2, 0},
    {"<!--forward3-->", MarkRule::kText, Field::forward3, 0},
    {"<!--forward4-->", MarkRule::kText, Field::forward4, 0},
    {"<!--forward5-->", MarkRule::kText, Field::forward5, 0},
    {"<!--forward6-->", MarkRule::kText, Field::forward6, 0},
    {"<!--forward7-->", MarkRule::kText, Field::forward7, 0},
    {"<!--forward8-->", MarkRule::kText, Field::forward8, 0},
    {"<!--forward9-->", MarkRule::kText, Field::forward9, 0},
    {"<!--returnfrom0-->", MarkRule::kRadio, Field::returnfrom, 0},
    {"<!--returnfrom1-->", MarkRule::kRadio, Field::returnfrom, 1},
    {"<!--returnfrom2-->", MarkRule::kRadio, Field::returnfrom, 2},
    {"<!--returnfrom3-->", MarkRule::kRadio, Field::returnfrom, 3},
    {"<!--returnfromstring-->", MarkRule::kText, Field::returnfromstring, 0},
    {"<!--returnfrom-->", MarkRule::kReturnFromWord, Field::returnfrom, 0},
    {"<!--replysubject-->", MarkRule::kText, Field::replysubject, 0},
    {"<!--replyfrom-->", MarkRule::kText, Field::replyfrom, 0},
    {"<!--replyto-->", MarkRule::kText, Field::replyto, 0},
    {"<!--autoreplybox-->", MarkRule::kCheck, Field::autoreply, 0},
    {"<!--echomessagebox-->", MarkRule::kCheck, Field::echomessage, 0},
    {"<!--deleteheaderbox-->", MarkRule::kCheck, Field::deleteheader, 0},
    {"<!--recordrepliesbox-->", MarkRule::kCheck, Field::recordreplies, 0},
    {"<!--copyrepliesbox-->", MarkRule::kCheck, Field::copyreplies, 0},
    {"<!--autoreply-->", MarkRule::kWord, Field::autoreply, 0, "有効", "無効"},
    {"<!--echomessage-->", MarkRule::kWord, Field::echomessage, 0, "含める", "含めない"},
    {"<!--deleteheader-->", MarkRule::kWord, Field::deleteheader, 0, "する", "しない"},
    {"<!--recordreplies-->", MarkRule::kWord, Field::recordreplies, 0, "する", "しない"},
    {"<!--copyreplies-->", MarkRule::kWord, Field::copyreplies, 0, "する", "しない"},
    {"<!--discardbox-->", MarkRule::kCheck, Field::discard, 0},
    {"<!--datadiscardbox-->", MarkRule::kCheck, Field::datadiscard, 0},
    {"<!--definedatabox-->", MarkRule::kCheck, Field::definedata, 0},
    {"<!--authbox-->", MarkRule::kCheck, Field::auth, 0},
    {"<!--usedpop3box-->", MarkRule::kCheck, Field::usedpop3, 0},
    {"<!--usedimap4box-->", MarkRule::kCheck, Field::usedimap4, 0},
    {"<!--sharedwritebox-->", MarkRule::kCheck, Field::sharedwrite, 0},
    {"<!--discard-->", MarkRule::kWord, Field::discard, 0, "残す", "残さない"},
    {"<!--datadiscard-->", MarkRule::kWord, Field::datadiscard, 0, "削除する", "削除しない"},
    {"<!--definedata-->", MarkRule::kWord, Field::definedata, 0, "指定する", "指定しない"},
    {"<!--datasize-->", MarkRule::kText, Field::datasize, 0},
    {"<!--box-->", MarkRule::kWord, Field::box, 0, "削除する", "残す"},
    {"<!--boxsize-->", MarkRule::kText, Field::boxsize, 0},
    {"<!--auth-->", MarkRule::kWord, Field::auth, 0, "設定する", "設定しない"},
    {"<!--usedpop3-->", MarkRule::kWord, Field::usedpop3, 0, "無効", "有効"},
    {"<!--usedimap4-->", MarkRule::kWord, Field::usedimap4, 0, "無効", "有効"},
    {"<!--sharedwrite-->", MarkRule::kWord, Field::sharedwrite, 0, "書込み可", "読出しのみ"},
    {"<!--sharedfolder-->", MarkRule::kText, Field::sharedfolder, 0},
    {"<!--usetime0-->", MarkRule::kCheck, Field::usetime0, 0},
    {"<!--usetime1-->", MarkRule::kCheck, Field::usetime1, 0},
    {"<!--usetime2-->", MarkRule::kCheck, Field::usetime2, 0},
    {"<!--usetime3-->", MarkRule::kCheck, Field::usetime3, 0},
    {"<!--usetime4-->", MarkRule::kCheck, Field::usetime4, 0},
    {"<!--usetime5-->", MarkRule::kCheck, Field::usetime5, 0},
    {"<!--usetime6-->", MarkRule::kCheck, Field::usetime6, 0},
    {"<!--usetimefrom0-->", MarkRule::kText, Field::usetimefrom0, 0},
    {"<!--usetimefrom1-->", MarkRule::kText, Field::usetimefrom1, 0},
    {"<!--usetimefrom2-->", MarkRule::kText, Field::usetimefrom2, 0},
    {"<!--usetimefrom3-->", MarkRule::kText, Field::usetimefrom3, 0},
    {"<!--usetimefrom4-->", MarkRule::kText, Field::usetimefrom4, 0},
    {"<!--usetimefrom5-->", MarkRule::kText, Field::usetimefrom5, 0},
    {"<!--usetimefrom6-->", MarkRule::kText, Field::usetimefrom6, 0},
    {"<!--usetimeto0-->", MarkRule::kText, Field::usetimeto0, 0},
    {"<!--usetimeto1-->", MarkRule::kText, Field::usetimeto1, 0},
    {"<!--usetimeto2-->", MarkRule::kText, Field::usetimeto2, 0},
    {"<!--usetimeto3-->", MarkRule::kText, Field::usetimeto3, 0},
    {"<!--usetimeto4-->", MarkRule::kText, Field::usetimeto4, 0},
    {"<!--usetimeto5-->", MarkRule::kText, Field::usetimeto5, 0},
    {"<!--usetimeto6-->", MarkRule::kText, Field::usetimeto6, 0},
    {"<!--usetimefromsel0-->", MarkRule::kSelectContains, Field::usetimefrom0, 0},
    {"<!--usetimefromsel1-->", MarkRule::kSelectContains, Field::usetimefrom1, 1},
    {"<!--usetimefromsel2-->", MarkRule::kSelectContains, Field::usetimefrom2, 2},
    {"<!--usetimefromsel3-->", MarkRule::kSelectContains, Field::usetimefrom3, 3},
    {"<!--usetimefromsel4-->", MarkRule::kSelectContains, Field::usetimefrom4, 4},
    {"<!--usetimefromsel5-->", MarkRule::kSelectContains, Field::usetimefrom5, 5},
    {"<!--usetimefromsel6-->", MarkRule::kSelectContains, Field::usetimefrom6, 6},
    {"<!--usetimetosel0-->", MarkRule::kSelectContains, Field::usetimeto0, 0},
    {"<!--usetimetosel1-->", MarkRule::kSelectContains, Field::usetimeto1, 1},
    {"<!--usetimetosel2-->", MarkRule::kSelectContains, Field::usetimeto2, 2},
    {"<!--usetimetosel3-->", MarkRule::kSelectContains, Field::usetimeto3, 3},
    {"<!--usetimetosel4-->", MarkRule::kSelectContains, Field::usetimeto4, 4},
    {"<!--usetimetosel5-->", MarkRule::kSelectContains, Field::usetimeto5, 5},
    {"<!--usetimetosel6-->", MarkRule::kSelectContains, Field::usetimeto6, 6},
    {"<!--error-->", MarkRule::kError, Field::mode, 0},
    {"<!--mlname-->", MarkRule::kText, Field::mlname, 0},
    {"<!--mlpass-->", MarkRule::kStoredPassword, Field::mode, 0},
    {"<!--mlnofrom-->", MarkRule::kCheck, Field::mlnofrom, 0},
    {"<!--mlreplyto-->", MarkRule::kCheck, Field::mlreplyto, 0},
    {"<!--mldeleteattach-->", MarkRule::kCheck, Field::mldeleteattach, 0},
    {"<!--mlexheader-->", MarkRule::kCheck, Field::mlexheader, 0},
    {"<!--mlcount-->", MarkRule::kText, Field::mlcount, 0},
    {"<!--mltitle-->", MarkRule::kText, Field::mltitle, 0},
    {"<!--mlsave-->", MarkRule::kCheck, Field::mlsave, 0},
    {"<!--mlsavefolder-->", MarkRule::kText, Field::mlsavefolder, 0},
    {"<!--mladdinproc-->", MarkRule::kText, Field::mladdinproc, 0},
    {"<!--mlreport0-->", MarkRule::kRadio, Field::mlreport, 0},
    {"<!--mlreport1-->", MarkRule::kRadio, Field::mlreport, 1},
    {"<!--mlreport2-->", MarkRule::kRadio, Field::mlreport, 2},
    {"<!--mlreportaddr-->", MarkRule::kText, Field::mlreportaddr, 0},
    {"<!--mladminjoin-->", MarkRule::kCheck, Field::mladminjoin, 0},
    {"<!--mladminleave-->", MarkRule::kCheck, Field::mladminleave, 0},
    {"<!--mladminaddr-->", MarkRule::kText, Field::mladminaddr, 0},
    {"<!--mladminkey-->", MarkRule::kInt, Field::mladminkey, 0},
    {"<!--mlwhocanpost0-->", MarkRule::kRadio, Field::mlwhocanpost, 0},
    {"<!--mlwhocanpost1-->", MarkRule::kRadio, Field::mlwhocanpost, 1},
    {"<!--mlwhocanpost2-->", MarkRule::kRadio, Field::mlwhocanpost, 2},
    {"<!--mlnoreply-->", MarkRule::kCheck, Field::mlnoreply, 0},
    {"<!--mlmembers-->", MarkRule::kList, Field::mode, 2},
    {"<!--mllists-->", MarkRule::kList, Field::mode, 3},
    {"<!--mlwayofdivid0-->", MarkRule::kRadio, Field::mlwayofdivid, 0},
    {"<!--mlwayofdivid1-->", MarkRule::kRadio, Field::mlwayofdivid, 1},
    {"<!--mlnoofdivid-->", MarkRule::kInt, Field::mlnoofdivid, 0},
    {"<!--domname-->", MarkRule::kText, Field::domname, 0},
    {"<!--dompass-->", MarkRule::kText, Field::dompass, 0},
    {"<!--domsmtpip-->", MarkRule::kText, Field::domsmtpip, 0},
    {"<!--dompop3ip-->", MarkRule::kText, Field::dompop3ip, 0},
    {"<!--domimap4ip-->", MarkRule::kText, Field::domimap4ip, 0},
    {"<!--domlisten0-->", MarkRule::kRadio, Field::domlisten, 0},
    {"<!--domlisten1-->", MarkRule::kRadio, Field::domlisten, 1},
    {"<!--domlists-->", MarkRule::kList, Field::mode, 4},
    {"<!--domfolder-->", MarkRule::kText, Field::domfolder, 0},
    {"<!--dommaxaccount-->", MarkRule::kInt, Field::dommaxaccount, 0},
    {"<!--dommessage-->", MarkRule::kMessage, Field::mode, 0},
    {"<!--dombdn-->", MarkRule::kDomBdn, Field::dombdn, 0},
    {"<!--alimessage-->", MarkRule::kMessage, Field::mode, 1},
    {"<!--mlmessage-->", MarkRule::kMessage, Field::mode, 2},
    {"<!--sysmess-->", MarkRule::kMessage, Field::mode, 3},
    {"<!--syspassword-->", MarkRule::kStoredPassword, Field::mode, 0},
    {"<!--addressfamily0-->", MarkRule::kRadio, Field::addressfamily, 0},
    {"<!--addressfamily1-->", MarkRule::kRadio, Field::addressfamily, 1},
    {"<!--addressfamily2-->", MarkRule::kRadio, Field::addressfamily, 2},
    {"<!--membership-->", MarkRule::kText, Field::membership, 0},
    {"<!--hostname-->", MarkRule::kText, Field::hostname, 0},
    {"<!--localfailtopostmaster-->", MarkRule::kCheck, Field::localfailtopostmaster, 0},
    {"<!--postmaster-->", MarkRule::kText, Field::postmaster, 0},
    {"<!--mailgroup-->", MarkRule::kText, Field::mailgroup, 0},
    {"<!--sendgateway-->", MarkRule::kText, Field::sendgateway, 0},
    {"<!--mailforward-->", MarkRule::kCheck, Field::mailforward, 0},
    {"<!--mailbox-->", MarkRule::kText, Field::mailbox, 0},
    {"<!--managerLDAP-->", MarkRule::kManagerLdap, Field::mode, 0},
    {"<!--manager0-->", MarkRule::kManager, Field::mode, 0},
    {"<!--manager1-->", MarkRule::kManager, Field::mode, 1},
    {"<!--inboxtype0-->", MarkRule::kInboxType, Field::inboxtype, 0},
    {"<!--inboxtype1-->", MarkRule::kInboxType, Field::inboxtype, 1},
    {"<!--mailspool-->", MarkRule::kText, Field::mailspool, 0},
    {"<!--dns-->", MarkRule::kText, Field::dns, 0},
    {"<!--smtpcretkey-->", MarkRule::kText, Field::smtpcretkey, 0},
    {"<!--smtpprivkey-->", MarkRule::kText, Field::smtpprivkey, 0},
    {"<!--pop3cretkey-->", MarkRule::kText, Field::pop3cretkey, 0},
    {"<!--pop3privkey-->", MarkRule::kText, Field::pop3privkey, 0},
    {"<!--imap4cretkey-->", MarkRule::kText, Field::imap4cretkey, 0},
    {"<!--imap4privkey-->", MarkRule::kText, Field::imap4privkey, 0},
    {"<!--recievelimit-->", MarkRule::kInt, Field::recievelimit, 0},
    {"<!--holdlimit-->", MarkRule::kInt64, Field::holdlimit, 0},
    {"<!--rcptlimit-->", MarkRule::kInt, Field::rcptlimit, 0},
    {"<!--aliases-->", MarkRule::kText, Field::aliases, 0},
    {"<!--mappedto-->", MarkRule::kText, Field::mappedto, 0},
    {"<!--aliaseslists-->", MarkRule::kList, Field::mode, 5},
    {"<!--aliasesmessage-->", MarkRule::kMessage, Field::mode, 4},
    {"<!--tavrsacceptlog-->", MarkRule::kCheck, Field::tavrsacceptlog, 0},
    {"<!--tavrsacceptlog1-->", MarkRule::kWord, Field::tavrsacceptlog, 0, "する", "しない"},
    {"<!--tavrslog-->", MarkRule::kCheck, Field::tavrslog, 0},
    {"<!--tavrslog1-->", MarkRule::kWord, Field::tavrslog, 0, "する", "しない"},
    {"<!--tavrsdetaillog-->", MarkRule::kCheck, Field::tavrsdetaillog, 0},
    {"<!--tavrsdetaillog1-->", MarkRule::kWord, Field::tavrsdetaillog, 0, "する", "しない"},
    {"<!--tavdslog-->", MarkRule::kCheck, Field::tavdslog, 0},
    {"<!--tavdslog1-->", MarkRule::kWord, Field::tavdslog, 0, "する", "しない"},
    {"<!--tavdslocallog-->", MarkRule::kCheck, Field::tavdslocallog, 0},
    {"<!--tavdslocallog1-->", MarkRule::kWord, Field::tavdslocallog, 0, "する", "しない"},
    {"<!--tavdsfaillog-->", MarkRule::kCheck, Field::tavdsfaillog, 0},
    {"<!--tavdsfaillog1-->", MarkRule::kWord, Field::tavdsfaillog, 0, "する", "しない"},
    {"<!--tavdssenderlog-->", MarkRule::kCheck, Field::tavdssenderlog, 0},
    {"<!--tavdssenderlog1-->", MarkRule::kWord, Field::tavdssenderlog, 0, "する", "しない"},
    {"<!--tavpop3slog-->", MarkRule::kCheck, Field::tavpop3slog, 0},
    {"<!--tavpop3slog1-->", MarkRule::kWord, Field::tavpop3slog, 0, "する", "しない"},
    {"<!--tavpop3sdetaillog-->", MarkRule::kCheck, Field::tavpop3sdetaillog, 0},
    {"<!--tavpop3sdetaillog1-->", MarkRule::kWord, Field::tavpop3sdetaillog, 0, "する", "しない"},
    {"<!--tavimap4slog-->", MarkRule::kCheck, Field::tavimap4slog, 0},
    {"<!--tavimap4slog1-->", MarkRule::kWord, Field::tavimap4slog, 0, "する", "しない"},
    {"<!--tavimap4sdetaillog-->", MarkRule::kCheck, Field::tavimap4sdetaillog, 0},
    {"<!--tavimap4sdetaillog1-->", MarkRule::kWord, Field::tavimap4sdetaillog, 0, "する", "しない"},
    {"<!--tavrsacceptlogdir-->", MarkRule::kText, Field::tavrsacceptlogdir, 0},
    {"<!--tavrsdetaillogdir-->", MarkRule::kText, Field::tavrsdetaillogdir, 0},
    {"<!--tavrslogdir-->", MarkRule::kText, Field::tavrslogdir, 0},
    {"<!--tavdslogdir-->", MarkRule::kText, Field::tavdslogdir, 0},
    {"<!--tavdslocallogdir-->", MarkRule::kText, Field::tavdslocallogdir, 0},
    {"<!--tavdsfaillogdir-->", MarkRule::kText, Field::tavdsfaillogdir, 0},
    {"<!--tavdssenderlogdir-->", MarkRule::kText, Field::tavdssenderlogdir, 0},
    {"<!--tavpop3slogdir-->", MarkRule::kText, Field::tavpop3slogdir, 0},
    {"<!--tavpop3sdetaillogdir-->", MarkRule::kText, Field::tavpop3sdetaillogdir, 0},
    {"<!--tavimap4slogdir-->", MarkRule::kText, Field::tavimap4slogdir, 0},
    {"<!--tavimap4sdetaillogdir-->", MarkRule::kText, Field::tavimap4sdetaillogdir, 0},
    {"<!--loglist-->", MarkRule::kList, Field::mode, 6},
    {"<!--logname-->", MarkRule::kText, Field::viewlogdir, 0},
    {"<!--mailfilter1-->", MarkRule::kWord, Field::mailfilter, 0, "する", "しない"},
    {"<!--mailfilter-->", MarkRule::kCheck, Field::mailfilter, 0},
    {"<!--autoviruscheck0-->", MarkRule::kRadio, Field::autoviruscheck, 0},
    {"<!--autoviruscheck1-->", MarkRule::kRadio, Field::autoviruscheck, 1},
    {"<!--autoviruscheck2-->", MarkRule::kRadio, Field::autoviruscheck, 2},
    {"<!--smtpauthonly-->", MarkRule::kSmtpAuthOnlyWord, Field::smtpauthonly, 0},
    {"<!--smtpauthonly0-->", MarkRule::kRadio, Field::smtpauthonly, 0},
    {"<!--smtpauthonly1-->", MarkRule::kRadio, Field::smtpauthonly, 1},
    {"<!--smtpauthonly2-->", MarkRule::kRadio, Field::smtpauthonly, 2},
    {"<!--smtpauthmode-->", MarkRule::kSmtpAuthModeOptions, Field::smtpauthmode, 0},
    {"<!--smtpauthmode0-->", MarkRule::kSelectEqual, Field::smtpauthmode, 0},
    {"<!--smtpauthmode1-->", MarkRule::kSelectEqual, Field::smtpauthmode, 1},
    {"<!--smtpauthmode2-->", MarkRule::kSelectEqual, Field::smtpauthmode, 2},
    {"<!--smtpauthmode3-->", MarkRule::kSelectEqual, Field::smtpauthmode, 3},
    {"<!--smtpauthmode4-->", MarkRule::kSelectEqual, Field::smtpauthmode, 4},
    {"<!--smtpauthmode5-->", MarkRule::kSelectEqual, Field::smtpauthmode, 5},
    {"<!--smtpauthmode6-->", MarkRule::kSelectEqual, Field::smtpauthmode, 6},
    {"<!--smtpauthmode7-->", MarkRule::kSelectEqual, Field::smtpauthmode, 7},
    {"<!--porttavrs-->", MarkRule::kInt, Field::porttavrs, 0},
    {"<!--porttavds-->", MarkRule::kInt, Field::porttavds, 0},
    {"<!--porttavpop3s-->", MarkRule::kInt, Field::porttavpop3s, 0},
    {"<!--porttavimap4s-->", MarkRule::kInt, Field::porttavimap4s, 0},
    {"<!--tavdsmulti-->", MarkRule::kCheck, Field::tavdsmulti, 0},
    {"<!--tavdsmulti1-->", MarkRule::kWord, Field::tavdsmulti, 0, "する", "しない"},
    {"<!--dsthreadno-->", MarkRule::kInt, Field::dsthreadno, 0},
    {"<!--exclusiveapop-->", MarkRule::kCheck, Field::exclusiveapop, 0},
    {"<!--rsvrfy-->", MarkRule::kCheck, Field::rsvrfy, 0},
    {"<!--rsvrfy1-->", MarkRule::kWord, Field::rsvrfy, 0, "する", "しない"},
    {"<!--sessiontavrs-->", MarkRule::kInt, Field::sessiontavrs, 0},
    {"<!--listentavrs-->", MarkRule::kWord, Field::listentavrs, 0, "一覧", "全て"},
    {"<!--listentavrs0-->", MarkRule::kRadio, Field::listentavrs, 0},
    {"<!--listentavrs1-->", MarkRule::kRadio, Field::listentavrs, 1},
    {"<!--listeniptavrs-->", MarkRule::kText, Field::listeniptavrs, 0},
    {"<!--authlockouttavrs-->", MarkRule::kInt, Field::authlockouttavrs, 0},
    {"<!--authlockouttimetavrs-->", MarkRule::kInt, Field::authlockouttimetavrs, 0},
    {"<!--retrytime-->", MarkRule::kInt, Field::retrytime, 0},
    {"<!--retryrule-->", MarkRule::kCheck, Field::retryrule, 0},
    {"<!--retrytime1-->", MarkRule::kInt, Field::retrytime1, 0},
    {"<!--retrytime2-->", MarkRule::kInt, Field::retrytime2, 0},
    {"<!--retrytime3-->", MarkRule::kInt, Field::retrytime3, 0},
    {"<!--esmtptavds-->", MarkRule::kCheck, Field::esmtptavds, 0},
    {"<!--esmtptavds1-->", MarkRule::kWord, Field::esmtptavds, 0, "する", "しない"},
    {"<!--tavdsauthmode0-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 0},
    {"<!--tavdsauthmode1-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 1},
    {"<!--tavdsauthmode2-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 2},
    {"<!--tavdsauthmode3-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 3},
    {"<!--tavdsauthmode4-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 4},
    {"<!--tavdsauthmode5-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 5},
    {"<!--tavdsauthmode6-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 6},
    {"<!--tavdsauthmode7-->", MarkRule::kSelectEqual, Field::tavdsauthmode, 7},
    {"<!--tavdsauthid-->", MarkRule::kText, Field::tavdsauthid, 0},
    {"<!--tavdsauthpass-->", MarkRule::kStoredPassword, Field::mode, 0},
    {"<!--tavdsmxcash-->", MarkRule::kInt, Field::tavdsmxcash, 0},
    {"<!--sessionpop3s-->", MarkRule::kInt, Field::sessionpop3s, 0},
    {"<!--listenpop3s-->", MarkRule::kWord, Field::listenpop3s, 0, "一覧", "全て"},
    {"<!--listenpop3s0-->", MarkRule::kRadio, Field::listenpop3s, 0},
    {"<!--listenpop3s1-->", MarkRule::kRadio, Field::listenpop3s, 1},
    {"<!--listenippop3s-->", MarkRule::kText, Field::listenippop3s, 0},
    {"<!--authlockoutpop3s-->", MarkRule::kInt, Field::authlockoutpop3s, 0},
    {"<!--authlockouttimepop3s-->", MarkRule::kInt, Field::authlockouttimepop3s, 0},
    {"<!--sessionimap4s-->", MarkRule::kInt, Field::sessionimap4s, 0},
    {"<!--listenimap4s-->", MarkRule::kWord, Field::listenimap4s, 0, "一覧", "全て"},
    {"<!--listenimap4s0-->", MarkRule::kRadio, Field::listenimap4s, 0},
    {"<!--listenimap4s1-->", MarkRule::kRadio, Field::listenimap4s, 1},
    {"<!--listenipimap4s-->", MarkRule::kText, Field::listenipimap4s, 0},
    {"<!--authlockoutimap4s-->", MarkRule::kInt, Field::authlockoutimap4s, 0},
    {"<!--authlockouttimeimap4s-->", MarkRule::kInt, Field::authlockouttimeimap4s, 0},
    {"<!--tavrsstatus0-->", MarkRule::kStatusState, Field::tavrsstatus, 0},
    {"<!--tavrsstatus1-->", MarkRule::kStatusPost, Field::tavrsstatus, 0},
    {"<!--tavrsstatus2-->", MarkRule::kStatusButton, Field::tavrsstatus, 0},
    {"<!--tavdsstatus0-->", MarkRule::kStatusState, Field::tavdsstatus, 0},
    {"<!--tavdsstatus1-->", MarkRule::kStatusPost, Field::tavdsstatus, 0},
    {"<!--tavdsstatus2-->", MarkRule::kStatusButton, Field::tavdsstatus, 0},
    {"<!--tavpop3sstatus0-->", MarkRule::kStatusState, Field::tavpop3sstatus, 0},
    {"<!--tavpop3sstatus1-->", MarkRule::kStatusPost, Field::tavpop3sstatus, 0},
    {"<!--tavpop3sstatus2-->", MarkRule::kStatusButton, Field::tavpop3sstatus, 0},
    {"<!--tavimap4sstatus0-->", MarkRule::kStatusState, Field::tavimap4sstatus, 0},
    {"<!--tavimap4sstatus1-->", MarkRule::kStatusPost, Field::tavimap4sstatus, 0},
    {"<!--tavimap4sstatus2-->", MarkRule::kStatusButton, Field::tavimap4sstatus, 0},
    {"<!--zircstatus0-->", MarkRule::kStatusState, Field::zircstatus, 0},
    {"<!--zircstatus1-->", MarkRule::kStatusPost, Field::zircstatus, 0},
    {"<!--zircstatus2-->", MarkRule::kStatusButton, Field::zircstatus, 0},
    {"<!--zirctoproxyon-->", MarkRule::kCheck, Field::zirctoproxyon, 0},
    {"<!--zirctoproxyserver-->", MarkRule::kText, Field::zirctoproxyserver, 0},
    {"<!--zirctoproxyport-->", MarkRule::kInt, Field::zirctoproxyport, 0},
    {"<!--zircrenewcycle-->", MarkRule::kInt, Field::zircrenewcycle, 0},
    {"<!--zircrenewlog-->", MarkRule::kCheck, Field::zircrenewlog, 0},
    {"<!--antiviruson-->", MarkRule::kCheck, Field::antiviruson, 0},
    {"<!--antiviruslog-->", MarkRule::kCheck, Field::antiviruslog, 0},
    {"<!--virusmailon-->", MarkRule::kCheck, Field::virusmailon, 0},
    {"<!--virusmailsmtp-->", MarkRule::kText, Field::virusmailsmtp, 0},
    {"<!--virusmailport-->", MarkRule::kInt, Field::virusmailport, 0},
    {"<!--virusmailfrom-->", MarkRule::kText, Field::virusmailfrom, 0},
    {"<!--virusmailfromname-->", MarkRule::kText, Field::virusmailfromname, 0},
    {"<!--virusmailtoaddr0-->", MarkRule::kRadio, Field::virusmailtoaddr, 0},
    {"<!--virusmailtoaddr1-->", MarkRule::kRadio, Field::virusmailtoaddr, 1},
    {"<!--virusmailtoaddr2-->", MarkRule::kRadio, Field::virusmailtoaddr, 2},
    {"<!--virusmailtoaddress-->", MarkRule::kText, Field::virusmailtoaddress, 0},
    {"<!--virusmailsmtpauthon-->", MarkRule::kCheck, Field::virusmailsmtpauthon, 0},
    {"<!--virusmailsmtpauthid-->", MarkRule::kText, Field::virusmailsmtpauthid, 0},
    {"<!--virusmailsmtpauthpw-->", MarkRule::kStoredPassword, Field::mode, 0},
    {"<!--tablemode-->", MarkRule::kTableMode, Field::mode, 0},
    {"<!--tablename-->", MarkRule::kText, Field::tablename, 0},
    {"<!--tabledata-->", MarkRule::kTableData, Field::tabledata, 0},
    {"<!--tablemessage-->", MarkRule::kMessage, Field::mode, 5},
    {"<!--ldapport-->", MarkRule::kInt, Field::ldapport, 0},
    {"<!--ldapusername-->", MarkRule::kText, Field::ldapusername, 0},
    {"<!--ldappassward-->", MarkRule::kStoredPassword, Field::mode, 0},
    {"<!--ldaprdn-->", MarkRule::kText, Field::ldaprdn, 0},
    {"<!--ldapbasedn-->", MarkRule::kText, Field::ldapbasedn, 0},
    {"<!--ldapscope-->", MarkRule::kText, Field::ldapscope, 0},
    {"<!--ldapuid-->", MarkRule::kText, Field::ldapuid, 0},
    {"<!--ldaphomedirectory-->", MarkRule::kText, Field::ldaphomedirectory, 0},
    {"<!--ldapdisplayname-->", MarkRule::kText, Field::ldapdisplayname, 0},
    {"<!--ldapobjectclass-->", MarkRule::kText, Field::ldapobjectclass, 0},
    {"<!--ldapmember-->", MarkRule::kText, Field::ldapmember, 0},
    {"<!--ldapaccountcontrol-->", MarkRule::kText, Field::ldapaccountcontrol, 0},
    {"<!--ldapuserpassword-->", MarkRule::kText, Field::ldapuserpassword, 0},
    {"<!--ldapaccountctlcode-->", MarkRule::kInt, Field::ldapaccountctlcode, 0},
    {"<!--bosschk-->", MarkRule::kCheck, Field::bosschk, 0},
    {"<!--bosschkreverse-->", MarkRule::kCheck, Field::bosschkreverse, 0},
    {"<!--bosschklog-->", MarkRule::kCheck, Field::bosschklog, 0},
    {"<!--boss-->", MarkRule::kText, Field::boss, 0},
    {"<!--milter-->", MarkRule::kCheck, Field::milter, 0},
    {"<!--lgwan-->", MarkRule::kCheck, Field::lgwan, 0},
    {"<!--version-->", MarkRule::kList, Field::mode, 7},
    {"<!--versionsmtp-->", MarkRule::kList, Field::mode, 8},
};
// A row added or dropped has to be matched by this number, or the build stops.
static_assert(std::size(kMarks) == 346, "the templates know 346 marks");

constexpr std::string_view kChecked = "CHECKED";
constexpr std::string_view kSelected = "SELECTED";
// The position is the number in the smtpauthmode0 to smtpauthmode7 and tavdsauthmode0 to
// tavdsauthmode7 rows, and SmtpAuthModeOptions uses the same positions. The strings are compared
// with the field's text as they stand, so neither order nor spelling can change on its own.
constexpr std::array<std::string_view, 8> kAuthModeOptions = {
    "NO",          "PLAIN",          "LOGIN",          "CRAM-MD5",
    "PLAIN LOGIN", "PLAIN CRAM-MD5", "LOGIN CRAM-MD5", "PLAIN LOGIN CRAM-MD5"};
// Indexed directly by the number of a kMessage row, so those numbers have to stay within 0 to 5.
// In order they serve dommessage, alimessage, mlmessage, sysmess, aliasesmessage and tablemessage;
// MessageShown holds the matching conditions under the same numbers.
constexpr std::array<std::string_view, 6> kMessages = {"ドメインまたは、操作パスワードが違います。",
                                                       "エイリアス名が無効です。",
                                                       "メーリングリスト名が無効です。",
                                                       "パスワードが違います。",
                                                       "エイリアスを設定しました。",
                                                       "データを設定しました。"};
// Says that automatic forwarding was switched off; the forward mark shows it when all ten forward
// fields are empty.
constexpr std::string_view kNoForward = "自動転送を解除しました。";
// The message of a settings page's save ("データを設定しました。").
constexpr std::int16_t kSavedMessage = 5;
constexpr std::size_t kMaxServiceUrl = 255;

// Puts its text on the page as it is, so it is meant for words and markup built here; values from
// the request or the settings go through Escaped below.
FormatArg Text(std::string value) { return FormatArg::Text(std::move(value)); }
// Escapes the value before it becomes an argument, because FormatTemplateLine copies argument text
// into the line unchanged.
FormatArg Escaped(std::string_view value) { return FormatArg::Text(HtmlEscape(value)); }

// Keeps the low 32 bits of the field's number. A field that can exceed them needs a kInt64 row, as
// holdlimit has.
std::int32_t Int32Of(const Request& r, Field f) { return static_cast<std::int32_t>(r.number(f)); }

// The index is the last column of the kLimit and kPair rows: 0 account, 1 password, 2 full name,
// and anything else the home folder. The limits are those ResolveAccountValues read for the
// account backend, so these marks depend on that call having run.
int LimitOf(const CgiContext& ctx, int which) {
  switch (which) {
    case 0:
      return ctx.values.limits.account;
    case 1:
      return ctx.values.limits.password;
    case 2:
      return ctx.values.limits.full_name;
    default:
      return ctx.values.limits.home;
  }
}

// Decides for each message number whether its text is printed; a false answer leads to an empty
// text. The first three share one condition, that the domain was not found, and differ only in
// wording.
bool MessageShown(const CgiContext& ctx, int which) {
  const Request& r = ctx.request;
  switch (which) {
    case 0:
    case 1:
    case 2:
      return !ctx.results.domain_found;
    case 3:
      // Message 3 says the password is wrong. It appears while the mode has fewer than two
      // characters, so a mode of one character shows it and a longer one does not.
      return r.text(Field::mode).size() < 2;
    case 4:
      // Both parts are needed: alias_saved alone would also announce success for a request whose
      // mappedto is empty.
      return !r.text(Field::mappedto).empty() && ctx.results.alias_saved;
    default:
      return r.on(Field::tablemessage);
  }
}

// The words in this code are UTF-8 literals, and this is where they pass through the output's
// FixedText; field values from the request do not take this path.
std::string WordFor(const CgiContext& ctx, std::string_view utf8) { return ctx.out.FixedText(utf8); }

// Gives three views of one service code: the state as coloured text, the value a form sends to
// change it, and the caption of the button. Code 0 is stopped and 1 is running; any other code
// counts as not registered.
std::string StatusText(const CgiContext& ctx, MarkRule rule, std::int64_t code) {
  switch (rule) {
    case MarkRule::kStatusState:
      if (code == 0) return WordFor(ctx, "<FONT COLOR=\"RED\"><B>停止中</B></FONT>");
      if (code == 1) return WordFor(ctx, "<FONT COLOR=\"BLUE\"><B>起動中</B></FONT>");
      return WordFor(ctx, "未登録");
    case MarkRule::kStatusPost:
      // The value is the opposite of the present state, so posting it asks for the change: a
      // stopped service (0) sends "1", a running one (1) sends "0", and an unregistered one sends
      // "-1".
      return code == 0 ? "1" : code == 1 ? "0" : "-1";
    default:
      if (code == 0) return WordFor(ctx, "開始");
      if (code == 1) return WordFor(ctx, "停止");
      // A service that is not registered gets no caption, as there is nothing to start or stop.
      return {};
  }
}

// The format goes through FixedText before the arguments are filled in, so arguments are inserted
// as given and a "%" inside a value is not read as a conversion. Callers escape their own
// arguments.
std::string FormatFixed(const CgiContext& ctx, std::string_view utf8_format, std::vector<FormatArg> args) {
  std::string out;
  FormatTemplateLine(ctx.out.FixedText(utf8_format), args, out);
  return out;
}

}  // namespace

std::span<const MarkEntry> MarkTable() { return kMarks; }

// Looks at all ten forward fields, not just the first, since an address may stand in a later one
// while Field::forward is empty.
bool HasForwardAddress(const Request& r) {
  static constexpr Field kForwards[] = {Field::forward,  Field::forward1, Field::forward2, Field::forward3,
                                        Field::forward4, Field::forward5, Field::forward6, Field::forward7,
                                        Field::forward8, Field::forward9};
  for (Field f : kForwards) {
    if (!r.text(f).empty()) return true;
  }
  return false;
}

// Joins scheme, host, port and path. With the secure flag at 0, the host mail, port 8080 and the
// path /cgi give the scheme http followed by mail:8080/cgi.
std::string ServiceUrl(const CgiContext& ctx) {
  const RequestEnvironment& e = ctx.request.env;
  // The flag is parsed as a number and not compared as text, so "0" selects http and "1" selects
  // https.
  const bool secure = platform::LeadingInt(e.server_port_secure) != 0;
  std::string host = e.server_name.substr(0, e.server_name.find('/'));
  std::string url = std::string(secure ? "https" : "http") + "://" + host;
  // Port 80 alone is left out, and by text comparison, so an https server on port 443 is written
  // with ":443".
  if (e.server_port != "80") url += ":" + e.server_port;
  url += ctx.values.url_path;
  // The cap counts bytes before HTML escaping, which the caller does afterwards; the escaped text
  // may therefore be longer than 255.
  if (url.size() > kMaxServiceUrl) url.resize(kMaxServiceUrl);
  return url;
}

// Returns one entry at most: the first in table order whose text occurs in the piece, wherever it
// stands there. The search is case-sensitive. The comment-style mark texts include their closing
// characters, which keeps smtpauthmode apart from smtpauthmode0.
const MarkEntry* FindMark(const CgiContext& ctx, std::string_view piece) {
  const bool startup_ldap = ctx.request.startup_ldap != 0;
  const bool current_ldap = ctx.request.current.ldap != 0;
  for (const MarkEntry& mark : kMarks) {
    // With LDAP off in the registry the row is passed over, not matched and blanked: the search
    // goes on, and the piece may still match a later row.
    if (mark.rule == MarkRule::kManagerLdap && !startup_ldap) continue;
    // Stricter than the rule above: the Base DN input also needs the current LDAP value, so it is
    // offered only when the directory is on in both places.
    if (mark.rule == MarkRule::kDomBdn && !(startup_ldap && current_ldap)) continue;
    if (piece.find(mark.text) != std::string_view::npos) return &mark;
  }
  // A found entry is a pointer into the constant table and outlives the call; null means the piece
  // holds no mark that applies at present.
  return nullptr;
}

namespace {

// A mark that stands for a value of the request or a limit.
void ValueMark(const CgiContext& ctx, const MarkEntry& mark, std::vector<FormatArg>& args) {
  const Request& r = ctx.request;
  switch (mark.rule) {
    case MarkRule::kText:
      args.push_back(Escaped(r.text(mark.field)));
      break;
    case MarkRule::kStoredPassword:
      // The argument is there but empty, so a "%s" in the line is filled with nothing. Without an
      // argument the formatter would print the "%s" itself. The stored password does not reach the
      // page through this rule.
      args.push_back(Text({}));
      break;
    case MarkRule::kInt:
      args.push_back(FormatArg::Int32(Int32Of(r, mark.field)));
      break;
    case MarkRule::kLimit:
      args.push_back(FormatArg::Int32(LimitOf(ctx, mark.number)));
      break;
    case MarkRule::kInt64:
      // Only "ll", "I64" or "q" in the template prints this number whole; a plain "%d" takes its
      // low 32 bits even here.
      args.push_back(FormatArg::Int64(r.number(mark.field)));
      break;
    case MarkRule::kPair:
      // The order is fixed, limit first and text second, and the template has to follow it with
      // "%d" and then "%s". Turned round, "%s" would print the limit as digits, and "%d" would
      // meet the text and be left on the page as it stands.
      args.push_back(FormatArg::Int32(LimitOf(ctx, mark.number)));
      args.push_back(Escaped(r.text(mark.field)));
      break;
    default:
      break;
  }
}

// A mark that checks a box or selects an option; false for other marks.
bool ChoiceMark(const CgiContext& ctx, const MarkEntry& mark, std::string_view piece,
                std::vector<FormatArg>& args) {
  const Request& r = ctx.request;
  // Pushes one argument in either case. The empty text for an unset choice makes the "%s" vanish
  // from the line; with no argument at all it would stay visible.
  auto word = [&](bool on, std::string_view yes) {
    args.push_back(Text(on ? std::string(yes) : std::string()));
  };
  switch (mark.rule) {
    case MarkRule::kCheck:
      word(r.on(mark.field), kChecked);
      return true;
    case MarkRule::kRadio:
      // The row's number is the value its button stands for, so one button of a group is checked
      // at most. A value outside the group checks none, for example 3 with the rows mlreport0 to
      // mlreport2.
      word(r.number(mark.field) == mark.number, kChecked);
      return true;
    case MarkRule::kInboxType:
      // The mark names run opposite to the stored value: inboxtype0 is checked when the field is 1
      // and inboxtype1 when it is 0.
      word(r.number(Field::inboxtype) == (mark.number == 0 ? 1 : 0), kChecked);
      return true;
    case MarkRule::kManager:
      // manager1 stands for the web manager's own account database (user_manager 0), manager0 for
      // another source with LDAP off. The "&&" belongs to the second branch alone, so manager1
      // does not look at LDAP. With another source and LDAP 1 neither is checked, and the radio
      // button made for kManagerLdap is.
      word(
          mark.number == 1 ? r.current.user_manager == 0 : r.current.user_manager != 0 && r.current.ldap == 0,
          kChecked);
      return true;
    case MarkRule::kSelectEqual:
      // The whole text has to be equal: "PLAIN LOGIN" selects option 4 and neither "PLAIN" (1) nor
      // "LOGIN" (2).
      word(r.text(mark.field) == kAuthModeOptions[static_cast<std::size_t>(mark.number)], kSelected);
      return true;
    case MarkRule::kSelectContains:
      // The comparison runs against the template line itself: a line that contains the field's
      // text is selected. With the field at "09:00", the line offering 09:00 gets SELECTED and the
      // one offering 10:00 does not. The row's number plays no part.
      word(piece.find(r.text(mark.field)) != std::string_view::npos, kSelected);
      return true;
    default:
      return false;
  }
}

// A mark that shows a word, a message or a text the run found; false for
// other marks.
bool WordMark(const CgiContext& ctx, const MarkEntry& mark, std::vector<FormatArg>& args) {
  const Request& r = ctx.request;
  switch (mark.rule) {
    case MarkRule::kWord:
      // The words follow the field and not a general yes or no: for usedpop3 and usedimap4 a set
      // field shows the word for disabled, and for discard it shows the word for keeping.
      args.push_back(Text(WordFor(ctx, r.on(mark.field) ? mark.on_word : mark.off_word)));
      return true;
    case MarkRule::kSmtpAuthOnlyWord: {
      const std::int64_t v = r.number(mark.field);
      // 0 reads as unauthenticated use allowed, 1 as authentication only, and any other value as
      // authentication file.
      args.push_back(Text(WordFor(ctx, v == 0 ? "非認証有効" : v == 1 ? "認証専用" : "認証ファイル")));
      return true;
    }
    case MarkRule::kReturnFromWord: {
      const std::int64_t v = r.number(mark.field);
      // 3 stands for a free text, so the text itself is shown and needs escaping. The others are
      // fixed words: 1 the sender, 2 do not send, and anything else, 0 included, the
      // administrator.
      if (v == 3) {
        args.push_back(Escaped(r.text(Field::returnfromstring)));
      } else {
        args.push_back(Text(WordFor(ctx, v == 1 ? "送信者" : v == 2 ? "送信しない" : "管理者")));
      }
      return true;
    }
    case MarkRule::kMessage:
      // Comes before the MessageShown test, so a save that left something out is reported even
      // when the success message would not be shown. It concerns message 5 only; the other
      // messages ignore not_saved.
      if (mark.number == kSavedMessage && !ctx.results.not_saved.empty()) {
        args.push_back(Text(WordFor(ctx, kSettingsNotSaved)));
        return true;
      }
      args.push_back(Text(MessageShown(ctx, mark.number)
                              ? WordFor(ctx, kMessages[static_cast<std::size_t>(mark.number)])
                              : std::string()));
      return true;
    case MarkRule::kForward:
      // The notice needs all ten forward fields to be empty, but the address printed is that of
      // Field::forward alone; the others have marks of their own.
      args.push_back(HasForwardAddress(r) ? Escaped(r.text(Field::forward)) : Text(WordFor(ctx, kNoForward)));
      return true;
    case MarkRule::kServiceUrl:
      args.push_back(Escaped(ServiceUrl(ctx)));
      return true;
    case MarkRule::kTableMode: {
      const std::string& mode = r.text(Field::mode);
      // Shows the mode without its first character: "Babc" gives "abc". The length test also keeps
      // substr(1) away from an empty string, where it would throw.
      args.push_back(Escaped(mode.size() > 1 ? std::string_view(mode).substr(1) : ""));
      return true;
    }
    case MarkRule::kError:
      // The error text passes through WordFor first and is escaped after that, so the escaping
      // works on the converted text.
      args.push_back(Escaped(WordFor(ctx, ctx.results.error)));
      return true;
    case MarkRule::kTableData:
      // The flag decides, not the content: data that was loaded and is empty is shown as empty and
      // does not fall back to the submitted tabledata.
      args.push_back(Escaped(ctx.results.data_loaded ? ctx.results.data : r.text(Field::tabledata)));
      return true;
    case MarkRule::kStatusState:
    case MarkRule::kStatusPost:
    case MarkRule::kStatusButton:
      // Not escaped, because the state text brings its own FONT markup; the code reaches the page
      // only through fixed strings.
      args.push_back(Text(StatusText(ctx, mark.rule, r.number(mark.field))));
      return true;
    default:
      return false;
  }
}

// The options of the SMTP AUTH mode list: with the directory on, only
// those the directory can check.
std::string SmtpAuthModeOptions(const CgiContext& ctx) {
  const Request& r = ctx.request;
  // Both LDAP values have to be on, the same condition FindMark uses for the Base DN mark.
  const bool directory = r.startup_ldap != 0 && r.current.ldap != 0;
  // These are positions in kAuthModeOptions: NO, PLAIN, LOGIN and PLAIN LOGIN, the entries without
  // CRAM-MD5.
  static constexpr int kDirectoryOptions[] = {0, 1, 2, 4};
  static constexpr int kAllOptions[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // The two arrays have different sizes and so different types; both are turned into spans because
  // the conditional operator needs one common type.
  const std::span<const int> options =
      directory ? std::span<const int>(kDirectoryOptions) : std::span<const int>(kAllOptions);
  std::string out;
  for (int n : options) {
    const std::string_view option = kAuthModeOptions[static_cast<std::size_t>(n)];
    const std::string line = "<!--smtpauthmode" + std::to_string(n) + "--><OPTION VALUE=\"" +
                             std::string(option) + "\" %s>" + std::string(option);
    FormatTemplateLine(line,
                       std::vector<FormatArg>{Text(
                           r.text(Field::smtpauthmode) == option ? std::string(kSelected) : std::string())},
                       out);
  }
  return out;
}

// A mark whose line is replaced or that starts a list; false for other
// marks.
bool ReplacingMark(const CgiContext& ctx, const MarkEntry& mark, MarkOutcome& o) {
  const Request& r = ctx.request;
  switch (mark.rule) {
    case MarkRule::kManagerLdap:
      o.kind = MarkOutcome::Kind::kReplace;
      // Reached only when FindMark let the mark through, that is with LDAP on in the registry. The
      // button posts 2 and is checked for a source other than the own database with LDAP exactly
      // 1. Since manager0 asks for LDAP 0, another LDAP value with such a source checks none of
      // the three buttons.
      o.replacement = FormatFixed(
          ctx, "<INPUT TYPE=\"radio\" NAME=\"manager\" VALUE=\"2\" %s>LDAP アカウント<BR>",
          {Text(r.current.user_manager != 0 && r.current.ldap == 1 ? std::string(kChecked) : std::string())});
      return true;
    case MarkRule::kDomBdn:
      o.kind = MarkOutcome::Kind::kReplace;
      // The Base DN is an argument and not part of the format, so a "%" in it is printed as it is.
      // It is escaped because it lands inside an attribute of the input.
      o.replacement = FormatFixed(ctx,
                                  "Base DN　　　　　　　　　<INPUT TYPE=\"text\" NAME=\"dombdn\" SIZE=\"40\" "
                                  "MAXLENGTH=\"128\" VALUE=\"%s\"><BR>",
                                  {Escaped(r.text(Field::dombdn))});
      return true;
    case MarkRule::kSmtpAuthModeOptions:
      o.kind = MarkOutcome::Kind::kReplace;
      // The options arrive with their conversions already filled in, so they are handed over as a
      // replacement and not as an argument.
      o.replacement += SmtpAuthModeOptions(ctx);
      return true;
    case MarkRule::kList:
      o.kind = MarkOutcome::Kind::kList;
      // The row's number is cast straight to ListMark, so 0 to 8 in the table have to match the
      // values of that enum. No entries are produced here; the outcome only names the list.
      o.list = static_cast<ListMark>(mark.number);
      return true;
    default:
      return false;
  }
}

}  // namespace

// The piece is passed on because the time selections compare the field with the line's own text;
// the other rules need only the context and the entry. The outcome keeps its default kind unless
// ReplacingMark sets one, and args then holds the values in the order the template's conversions
// take them.
MarkOutcome EvaluateMark(const CgiContext& ctx, const MarkEntry& mark, std::string_view piece) {
  MarkOutcome o;
  // The helpers are asked in turn, and the first that knows the rule ends the search. ValueMark
  // stands last because it has no result with which to report an unknown rule.
  if (ReplacingMark(ctx, mark, o)) return o;
  if (ChoiceMark(ctx, mark, piece, o.args)) return o;
  if (WordMark(ctx, mark, o.args)) return o;
  ValueMark(ctx, mark, o.args);
  return o;
}

}  // namespace orvel::usercgi

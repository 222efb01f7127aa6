// The checks of the end of data live in their own files: the milter
// stages in milter_client.cpp, the approval step in approval_step.cpp, the
// content filter in content_filter.cpp, the virus checks in
// virus_check.cpp and the first-time-mail check in first_time_mail.cpp.

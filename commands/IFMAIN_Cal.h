#pragma once

#include "remote/ZOCommand.h"

// CALibrate: calibration data, date, apply and save (administrator only in their setting
// forms), in dictionary order. -200 while the engine has no calibration object.

// CALibrate:DATA a,d: writes the 32-bit word d at byte address a (a multiple of 4, else -224).
// The query reads the word at a, as a signed integer.
class IFMAIN_CalData : public zo4882::ZOCommand
{
public:
    using zo4882::ZOCommand::ZOCommand;
    short OnSet(const zo4882::ZO_PARSER_RESULT *result) const override;
    short OnQuery(const zo4882::ZO_PARSER_RESULT *result, zo4882::ZOCmdArg **answer) const override;
};

// CALibrate:DATE y,m,d: a valid calendar date (else -224) written as the calibration date. The
// query answers the date read at start-up as three integers.
class IFMAIN_CalDate : public zo4882::ZOCommand
{
public:
    using zo4882::ZOCommand::ZOCommand;
    short OnSet(const zo4882::ZO_PARSER_RESULT *result) const override;
    short OnQuery(const zo4882::ZO_PARSER_RESULT *result, zo4882::ZOCmdArg **answer) const override;
};

// CALibrate:APPLy: the controller works with the calibration data written so far.
class IFMAIN_CalAppl : public zo4882::ZOCommand
{
public:
    using zo4882::ZOCommand::ZOCommand;
    short OnSet(const zo4882::ZO_PARSER_RESULT *result) const override;
};

// CALibrate:SAVE: the controller stores the calibration data (takes about a second).
class IFMAIN_CalSave : public zo4882::ZOCommand
{
public:
    using zo4882::ZOCommand::ZOCommand;
    short OnSet(const zo4882::ZO_PARSER_RESULT *result) const override;
};

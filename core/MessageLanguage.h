#pragma once

/** The language a screen's messages are in: the measuring screens' own words (English),
    or those of the program's questions, alerts and file messages (Korean). One screen
    says one thing in one language. */
enum class MessageLanguage
{
    english,
    korean
};

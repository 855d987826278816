// The one way to ask the account database: what the question carries, and what it never does.
#include "messages/security_question.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The frame in miniature: keeps a copy of every question as it arrived and answers with
// `Answer` (Result and a Data text).
struct Frame {
  static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_SecurityQuery) return DefWindowProc(window, message, wParam, lParam);
    auto* self = reinterpret_cast<Frame*>(GetWindowLongPtr(window, GWLP_USERDATA));
    auto* query = reinterpret_cast<RSecurityQueryStr*>(lParam);
    self->Asked = *query;
    ++self->Questions;
    query->Result = static_cast<decltype(query->Result)>(self->AnswerResult);
    std::memset(query->Data, 'x', sizeof query->Data);
    std::snprintf(query->Data, sizeof query->Data, "%s", self->AnswerData.c_str());
    return 0;
  }

  Frame() { Window = CreateProcWindow(&Frame::Procedure, reinterpret_cast<LONG_PTR>(this)); }
  ~Frame() { DestroyWindow(Window); }

  HWND Window;
  RSecurityQueryStr Asked{};
  int Questions = 0;
  int AnswerResult = 1;
  std::string AnswerData = "4096";
};

bool AllZero(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(SecurityQuestion, CarriesWhoAsksTheTypeThePresetAndTheData) {
  Frame frame;
  RSecurityQueryStr query{};
  ASSERT_TRUE(SetQuestioner(query, "BOB", 0x7F000001u));
  frame.AnswerResult = 0;
  EXPECT_EQ(AskSecurityQuestion(frame.Window, query, SQ_READ_FILE, "c:\\pub\\a.txt", 1), 0);
  EXPECT_EQ(frame.Asked.Type, SQ_READ_FILE);
  EXPECT_EQ(frame.Asked.Result, 1);
  EXPECT_STREQ(frame.Asked.User, "BOB");
  EXPECT_EQ(frame.Asked.LocalIP, 0x7F000001u);
  EXPECT_STREQ(frame.Asked.Data, "c:\\pub\\a.txt");
  // The answer's Data stays in the record for the asker.
  EXPECT_STREQ(query.Data, "4096");
}

// A reused record (the quota's and the ratios') must not pass an earlier answer's bytes on with
// a question that has no data, nor behind a shorter text: the client libraries see all of Data.
TEST(SecurityQuestion, NoByteOfAnEarlierAnswerTravelsWithTheNextQuestion) {
  Frame frame;
  RSecurityQueryStr query{};
  ASSERT_TRUE(SetQuestioner(query, "BOB", 0));
  frame.AnswerData = std::string(300, '7');
  AskSecurityQuestion(frame.Window, query, SQ_QUOTA_CURRENT, "0", 0);

  AskSecurityQuestion(frame.Window, query, SQ_QUOTA_MAX, nullptr, 0);
  EXPECT_TRUE(AllZero(frame.Asked.Data, sizeof frame.Asked.Data));

  AskSecurityQuestion(frame.Window, query, SQ_QUOTA_CURRENT, "-5", 0);
  EXPECT_STREQ(frame.Asked.Data, "-5");
  EXPECT_TRUE(AllZero(frame.Asked.Data + 2, sizeof frame.Asked.Data - 2));
}

TEST(SecurityQuestion, WhatDoesNotFitIsNeverCut) {
  Frame frame;
  RSecurityQueryStr query{};
  // A path one byte too long for the record is not asked about as its shorter prefix.
  std::string path = "c:\\" + std::string(sizeof query.Data - 3, 'a');
  EXPECT_EQ(AskSecurityQuestion(frame.Window, query, SQ_READ_FILE, path.c_str(), 1), 0);
  EXPECT_EQ(frame.Questions, 0);
  path.pop_back();
  EXPECT_EQ(AskSecurityQuestion(frame.Window, query, SQ_READ_FILE, path.c_str(), 1), 1);
  EXPECT_EQ(frame.Questions, 1);

  // A user name the field cannot hold is not cut into another user's.
  ASSERT_TRUE(SetQuestioner(query, "BOB", 7));
  EXPECT_FALSE(SetQuestioner(query, std::string(sizeof query.User, 'B').c_str(), 9));
  EXPECT_STREQ(query.User, "BOB");
  EXPECT_EQ(query.LocalIP, 7u);
  EXPECT_TRUE(SetQuestioner(query, std::string(sizeof query.User - 1, 'B').c_str(), 9));
}

}  // namespace

// The review step's editor of one section of the open draft (summary, skills, experience,
// education or contact): inputs bound to the draft's fields, grouped per job and per school.
#pragma once

class QWidget;
class ResumeFlow;

// Builds the editor of the flow's current section of its open draft. An edit calls the flow's
// onEdited; a job with two bullets or more offers removing each.
QWidget* makeSectionEditor(ResumeFlow& flow);

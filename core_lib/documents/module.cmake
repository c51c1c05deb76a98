# Document text: PDF and DOCX through the office library (office/module.cmake).

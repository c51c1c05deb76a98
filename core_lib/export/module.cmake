# Word export: the document parts are zipped by the office library (office/module.cmake).

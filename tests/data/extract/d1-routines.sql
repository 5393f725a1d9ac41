/* Procedures and triggers of the dialect 1 fixture database. The file has LF line ends only. */
SET SQL DIALECT 1;
SET TERM ^ ;

CREATE PROCEDURE p_numbers (
  a_num_4_1 NUMERIC(4, 1),
  a_num_9_2 NUMERIC(9, 2),
  a_num_15_2 NUMERIC(15, 2),
  a_smallint SMALLINT,
  a_integer INTEGER,
  a_double DOUBLE PRECISION,
  a_float FLOAT)
RETURNS (total NUMERIC(15, 2))
AS
BEGIN
  total = a_num_9_2 + a_num_15_2;
  SUSPEND;
END^

/* A dialect 1 database is read by storage type: these come back as NUMERIC(9, 2),
   NUMERIC(9, 1) and NUMERIC(9, 2). */
CREATE PROCEDURE p_decimals (a_dec_9_2 DECIMAL(9, 2), a_dec_4_1 DECIMAL(4, 1), a_num_5_2 NUMERIC(5, 2))
AS
BEGIN
  EXIT;
END^

CREATE PROCEDURE p_texts (
  a_char CHAR(10),
  a_plk VARCHAR(30) CHARACTER SET WIN1250 COLLATE PXW_PLK,
  a_utf8 VARCHAR(10) CHARACTER SET UTF8,
  a_date DATE,
  a_blob BLOB SUB_TYPE 1 SEGMENT SIZE 80)
RETURNS (r VARCHAR(50))
AS
BEGIN
  r = a_plk;
  SUSPEND;
END^

CREATE TRIGGER tab_bi FOR tab ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  new.nazwa = UPPER(new.nazwa);
END^

CREATE TRIGGER tab_au FOR tab INACTIVE AFTER UPDATE POSITION 0
AS
BEGIN
  INSERT INTO log_tab (id, info) VALUES (new.id, "updated");
END^

CREATE TRIGGER v_tab_bi FOR v_tab ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  INSERT INTO tab (id, nazwa) VALUES (new.id, new.nazwa);
END^

/* Parameters declared every other way: NOT NULL, domains, TYPE OF, TYPE OF COLUMN, character
   set NONE, collations and defaults. */
CREATE PROCEDURE p_declared (
  a_nn INTEGER NOT NULL,
  a_type_of TYPE OF d_kod,
  a_col TYPE OF COLUMN t_kody.nazwa,
  a_none VARCHAR(5) CHARACTER SET NONE,
  a_plk VARCHAR(5) NOT NULL COLLATE PXW_PLK,
  a_dom_coll d_pl COLLATE WIN1250,
  a_blob_none BLOB SUB_TYPE TEXT CHARACTER SET NONE,
  a_dom d_kod,
  a_num d_num,
  a_eq VARCHAR(10) CHARACTER SET WIN1250 = 'xyz',
  a_def INTEGER DEFAULT 7,
  a_type_of_def TYPE OF d_pl DEFAULT 'q')
RETURNS (r VARCHAR(30), r_dom d_kod, r_col TYPE OF COLUMN t_kody.kod, r_none CHAR(2) CHARACTER SET NONE NOT NULL)
AS
BEGIN
  r = a_eq || a_def;
  r_none = 'n';
  SUSPEND;
END^

SET TERM ; ^
COMMIT;

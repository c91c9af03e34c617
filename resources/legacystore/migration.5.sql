-- Upgrade 5: the settings of forms, fields, label sheets and layout items that the previous
-- version kept in columns of their own. A column a store gains here reads, for the rows it
-- already holds, as the previous version's default for a new object, not as null: null would
-- read as a cleared flag (a field left out of print, an item drawn without fill or outline).
-- Safe to run again: what is already there is left as it is.
ALTER TABLE form ADD COLUMN calc_field_id TEXT;
ALTER TABLE form ADD COLUMN calc_type TEXT;
ALTER TABLE form ADD COLUMN form_edit_passcode TEXT;
ALTER TABLE form ADD COLUMN group_field_direction TEXT DEFAULT 'asc';
ALTER TABLE form ADD COLUMN sort_field1_direction TEXT DEFAULT 'asc';
ALTER TABLE form ADD COLUMN sort_field2_direction TEXT DEFAULT 'asc';
ALTER TABLE form ADD COLUMN sort_field3_direction TEXT DEFAULT 'asc';
ALTER TABLE form ADD COLUMN import_date_pattern TEXT;
ALTER TABLE form ADD COLUMN import_date_time_pattern TEXT;
ALTER TABLE form ADD COLUMN import_time_pattern TEXT;
ALTER TABLE form ADD COLUMN json_post_auth_url TEXT;
ALTER TABLE form ADD COLUMN json_post_url TEXT;
ALTER TABLE form ADD COLUMN should_sync INTEGER DEFAULT 1;
ALTER TABLE form ADD COLUMN show_on_watch INTEGER DEFAULT 0;
ALTER TABLE field ADD COLUMN label_colour TEXT;
ALTER TABLE field ADD COLUMN label_font TEXT;
ALTER TABLE field ADD COLUMN value_colour TEXT;
ALTER TABLE field ADD COLUMN value_font TEXT;
ALTER TABLE field ADD COLUMN date_format TEXT;
ALTER TABLE field ADD COLUMN time_format TEXT;
ALTER TABLE field ADD COLUMN barcode_name TEXT;
ALTER TABLE field ADD COLUMN barcode_show_caption INTEGER DEFAULT 0;
ALTER TABLE field ADD COLUMN barcode_show_check_digits INTEGER DEFAULT 0;
ALTER TABLE field ADD COLUMN barcode_fill_quiet_zone INTEGER DEFAULT 0;
ALTER TABLE field ADD COLUMN should_email INTEGER DEFAULT 1;
ALTER TABLE field ADD COLUMN should_print INTEGER DEFAULT 1;
ALTER TABLE field ADD COLUMN should_export INTEGER DEFAULT 1;
ALTER TABLE layout ADD COLUMN label_rows INTEGER;
ALTER TABLE layout ADD COLUMN label_columns INTEGER;
ALTER TABLE layout ADD COLUMN label_top_margin REAL;
ALTER TABLE layout ADD COLUMN label_bottom_margin REAL;
ALTER TABLE layout ADD COLUMN label_left_margin REAL;
ALTER TABLE layout ADD COLUMN label_right_margin REAL;
ALTER TABLE layout ADD COLUMN label_gutter_horizontal REAL;
ALTER TABLE layout ADD COLUMN label_gutter_vertical REAL;
ALTER TABLE layout ADD COLUMN label_width REAL;
ALTER TABLE layout ADD COLUMN label_height REAL;
ALTER TABLE layout ADD COLUMN label_name TEXT;
ALTER TABLE layout ADD COLUMN label_shape TEXT;
ALTER TABLE layout ADD COLUMN label_brand TEXT;
ALTER TABLE layout_item ADD COLUMN label_font TEXT;
ALTER TABLE layout_item ADD COLUMN value_font TEXT;
ALTER TABLE layout_item ADD COLUMN label_colour TEXT;
ALTER TABLE layout_item ADD COLUMN value_colour TEXT;
ALTER TABLE layout_item ADD COLUMN label_font_style TEXT;
ALTER TABLE layout_item ADD COLUMN value_font_style TEXT;
ALTER TABLE layout_item ADD COLUMN is_drawing_stroke INTEGER DEFAULT 1;
ALTER TABLE layout_item ADD COLUMN is_drawing_fill INTEGER DEFAULT 1;
ALTER TABLE layout_item ADD COLUMN stroke_colour TEXT DEFAULT '0x00777777';
ALTER TABLE layout_item ADD COLUMN fill_colour TEXT DEFAULT '0x00ffffff';

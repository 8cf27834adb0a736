// placeholder until this lands
